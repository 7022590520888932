#include "trendora/support/real_time.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "trendora/host/host_frames.h"

namespace trendora::support {
namespace {

volatile std::sig_atomic_t interruptSignal = 0;
volatile std::sig_atomic_t terminateSignal = 0;
// The catchers alive: the outermost installs the handlers and puts the earlier ones back; the ones
// inside it share its flags, so a signal that came before an inner one began is still seen.
int catchers = 0;
struct sigaction previousInt {};
struct sigaction previousTerm {};

void OnSignal(int signal) {
    if (signal == SIGINT) interruptSignal = 1;
    if (signal == SIGTERM) terminateSignal = 1;
}

}  // namespace

StopSignals::StopSignals() { CatchForTheProgram(); }

void StopSignals::CatchForTheProgram() {
    if (catchers++ > 0) return;
    interruptSignal = 0;
    terminateSignal = 0;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read or wait returns to look at the flags
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
    // A program started with them blocked (the mask outlives exec) would never see them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

StopSignals::~StopSignals() {
    if (--catchers > 0) return;
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

bool StopSignals::TakeInterrupt() {
    if (!interruptSignal) return false;
    interruptSignal = 0;
    return true;
}

bool StopSignals::Terminated() const { return terminateSignal != 0; }

void RealTimeLoop::Watch(int fd, std::function<void()> read) {
    StopWatching(fd);
    inputs_.push_back({fd, std::move(read)});
}

void RealTimeLoop::StopWatching(int fd) {
    std::erase_if(inputs_, [fd](const Input& input) { return input.fd == fd; });
}

void RealTimeLoop::Run() {
    using Clock = std::chrono::steady_clock;
    StopSignals signals;
    const auto fps = static_cast<std::uint64_t>(frames_.FramesPerSecond());
    auto start = Clock::now();
    std::uint64_t startFrame = frames_.FrameCount();
    const auto frameTime = [&](std::uint64_t frame) {
        return start + std::chrono::microseconds(static_cast<std::int64_t>((frame - startFrame) * 1'000'000 / fps));
    };
    while (!stopped_) {
        if (signals.Terminated()) break;
        if (signals.TakeInterrupt()) {
            if (!interrupted_) break;
            interrupted_();
        }
        for (std::size_t index = 0; index < turns_.size() && !stopped_; ++index) {
            const auto turn = turns_[index];  // a turn may add turns
            turn();
        }
        if (stopped_) break;

        const auto now = Clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
        const std::uint64_t due =
            startFrame + static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0)) * fps / 1'000'000;
        if (due > frames_.FrameCount() + fps) {
            start = now;  // more than a second behind: the lost time is dropped
            startFrame = frames_.FrameCount();
        } else {
            while (due > frames_.FrameCount() && !stopped_) frames_.RunFrames(1);  // a frame may stop the loop
        }
        if (stopped_) break;

        // Until the next frame is due, or an input has something to read.
        std::vector<pollfd> watched;
        for (const Input& input : inputs_) watched.push_back({input.fd, POLLIN, 0});
        const auto wait = std::max(frameTime(frames_.FrameCount() + 1) - Clock::now(), Clock::duration::zero());
        const auto waitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        const timespec timeout{static_cast<time_t>(waitNs / 1'000'000'000), static_cast<long>(waitNs % 1'000'000'000)};
        if (::ppoll(watched.data(), watched.size(), &timeout, nullptr) <= 0) continue;  // time, or a signal
        for (const pollfd& polled : watched) {
            if (polled.revents == 0) continue;
            const auto input = std::find_if(inputs_.begin(), inputs_.end(),
                                            [&](const Input& candidate) { return candidate.fd == polled.fd; });
            if (input == inputs_.end()) continue;  // a callback before stopped watching it
            if (polled.revents & POLLNVAL) {
                inputs_.erase(input);
                continue;
            }
            const auto read = input->read;  // the callback may stop watching, and so erase the entry
            read();
            if (stopped_) break;
        }
    }
    stopped_ = true;
}

}  // namespace trendora::support
