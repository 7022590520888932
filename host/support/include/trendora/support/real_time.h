// Frames by the wall clock: the one loop of the interactive console and the live view.
// - Frames run at the host's frame rate. When the loop falls more than a second behind (the
//   process was stopped, a command took long), the lost time is dropped rather than run at once.
// - Between frames the loop waits for the inputs it watches (a terminal, a pipe) and runs the
//   turns it was given (a page's orders, repeat summaries) once per wait.
// - SIGTERM ends the loop; so does SIGINT, unless an interrupt handler is set (a prompt clears its
//   line instead). The signals are caught only while Run runs.
// - Everything runs on the thread that calls Run; Stop may be called from any callback.
#pragma once

#include <csignal>
#include <functional>
#include <vector>

namespace trendora::host {
class HostFrames;
}

namespace trendora::support {

// SIGINT and SIGTERM caught as flags while one lives; the handlers before are back when the last one
// goes. One made while another lives shares its flags (a SIGTERM that came first is not forgotten),
// so a run that catches them from its start may call code that catches them too. On the main thread
// only, which takes them from then on even if it began with them blocked. Blocking system calls
// return early (EINTR) when one of them arrives.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool TakeInterrupt();     // a SIGINT arrived since the last call
    bool Terminated() const;  // a SIGTERM arrived

    // Catches them for the rest of the program, before anything else runs: every StopSignals made
    // later is an inner one and sees a signal that came first. Safe to call before main (it only
    // sets the handlers), as a program does that must say what a signal at any moment ended.
    static void CatchForTheProgram();
};

class RealTimeLoop {
public:
    explicit RealTimeLoop(host::HostFrames& frames) : frames_(frames) {}
    RealTimeLoop(const RealTimeLoop&) = delete;
    RealTimeLoop& operator=(const RealTimeLoop&) = delete;

    // Runs once per turn, before the frames that are due.
    void OnTurn(std::function<void()> turn) { turns_.push_back(std::move(turn)); }
    // Runs when `fd` is readable (or closed: the callback then calls StopWatching).
    void Watch(int fd, std::function<void()> read);
    void StopWatching(int fd);
    // SIGINT runs this instead of ending the loop.
    void OnInterrupt(std::function<void()> interrupted) { interrupted_ = std::move(interrupted); }

    // Runs turns and frames until Stop or a stop signal.
    void Run();
    void Stop() { stopped_ = true; }
    bool Stopped() const { return stopped_; }

private:
    struct Input {
        int fd;
        std::function<void()> read;
    };

    host::HostFrames& frames_;
    std::vector<std::function<void()>> turns_;
    std::vector<Input> inputs_;
    std::function<void()> interrupted_;
    bool stopped_ = false;
};

}  // namespace trendora::support
