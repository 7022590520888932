// The skeleton every validation run shares (the stress and soak runs, and each check of the
// validator): one host on a host folder with the game session installed, what it prints watched
// for faults, every frame checked for sanity and timed, and the first failure kept with where it
// happened.
// - Each step (a console line, a frame, a fired event, a load) is told to the Beat, when there is
//   one: the validator's parent process watches it to stop a plug-in that hangs.
// - A failure is kept once; every later step is skipped (Ok() turns false).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output_watch.h"
#include "trendora/host/host.h"
#include "trendora/host/result.h"
#include "trendora/sim/random.h"
#include "trendora/sim/session_control.h"

namespace trendora::validate {

// Progress of a check, in memory its child process shares with the parent.
struct Beat {
    std::atomic<std::uint64_t> count{0};      // steps begun
    std::atomic<std::uint32_t> allowance{0};  // seconds the step under way may take, beyond the usual
    char step[256] = {};                      // the step under way, NUL-terminated
};

// Tells the beat a step begins (nothing without a beat).
void Tell(Beat* beat, std::string_view what, std::uint32_t allowance = 0);

// What the loaded plug-ins hold in the host.
struct Footprint {
    std::size_t cvars = 0;
    std::size_t bindings = 0;  // value-changed callbacks
    std::size_t commands = 0;
    std::size_t drawables = 0;
    std::size_t hooks = 0;

    bool operator==(const Footprint&) const = default;
    bool Empty() const { return *this == Footprint{}; }
    // "20 cvars, 2 bindings, 2 commands, 0 drawables, 0 hooks"
    std::string Describe() const;
};

// Commands that drive a plug-in without a settings page, at most: each is a phase of the checks.
inline constexpr std::size_t kMostCommandDrivers = 32;

// 1000000 -> "1,000,000", whatever the locale.
std::string Grouped(std::uint64_t value);

// Threads running in this process, from /proc/self/task.
std::size_t ThreadCount();
// The file descriptors open in this process, each with what /proc/self/fd links it to
// ("/tmp/log.txt", "pipe:[1234]", "socket:[5678]").
std::map<int, std::string> OpenDescriptors();
// What a plug-in left running in this process after its onUnload (from any host of it): the first
// report of threads still running, or empty. Crash reports of a process read LeftThreadsSeen().
const std::string& LeftThreads();
bool LeftThreadsSeen();  // safe in a signal handler

// A cvar as the plug-in registered it, learnt from the host.
struct CvarBounds {
    std::string name;
    std::optional<float> min;
    std::optional<float> max;
};

// A line that drives the loaded plug-ins: a button of their settings pages, or a command alone.
struct Driver {
    std::string what;  // "button Line", "command GRAPHTEST"
    std::string line;  // as the console runs it
};

// Frame times in milliseconds of the drawing thread's CPU time (a busy machine does not make a
// frame slow), kept in bins of 0.025 ms up to 50 ms: a long run takes no more memory than a short
// one (a soak reads the heap while it counts).
class FrameTimes {
public:
    void Add(double milliseconds);
    std::uint64_t Count() const { return count_; }
    // The time `percent` of the frames stay within (50: the median), to a bin; 0 without frames.
    double Quantile(unsigned percent) const;
    double Slowest() const { return slowest_; }

private:
    static constexpr double kBin = 0.025;
    std::array<std::uint64_t, 2000> bins_{};  // the last also holds every slower frame
    std::uint64_t count_ = 0;
    double slowest_ = 0.0;
};

class CheckedHost {
public:
    struct Options {
        std::filesystem::path home;
        std::uint64_t seed = 1;    // the simulated session and Random()
        bool fresh = true;         // the plug-ins start from their defaults, nothing saved
        Beat* beat = nullptr;      // progress, for the parent of a check's process
        host::OutputSink forward;  // printed lines also go here
    };

    explicit CheckedHost(const Options& options);
    ~CheckedHost();
    CheckedHost(const CheckedHost&) = delete;
    CheckedHost& operator=(const CheckedHost&) = delete;

    host::Host& Host() { return host_; }
    sim::SessionControl& Session() { return *session_; }
    sim::Random& Random() { return random_; }
    OutputWatch& Watch() { return watch_; }
    // The frames' times since the last ResetTimes: CPU time; and wall-clock time where the frame
    // waited (slept, or waited for a lock: the thread gave up the processor), else its CPU time
    // again, so that a busy machine does not make a frame slow.
    const FrameTimes& Times() const { return times_; }
    const FrameTimes& WaitingTimes() const { return waiting_; }
    // The frame slowest by WaitingTimes, its wall-clock and CPU times in milliseconds.
    struct SlowFrame {
        double wall = 0.0;
        double cpu = 0.0;
        bool waited = false;
    };
    const SlowFrame& Slowest() const { return slowest_; }
    void ResetTimes() {
        times_ = FrameTimes();
        waiting_ = FrameTimes();
        slowest_ = SlowFrame();
    }

    bool Ok() const { return failure_.empty(); }
    const std::string& Failure() const { return failure_; }
    // Ok while every check has held; else the first failure.
    host::Result<> Outcome() const {
        if (Ok()) return {};
        return host::Fail(failure_);
    }
    // Keeps the first failure, after where it happened (SetWhere) when that is known.
    void Fail(const std::string& what);
    void SetWhere(std::string where) { where_ = std::move(where); }

    // [SECTION] Steps: each is told to the beat, and skipped once a check failed
    // Runs a console line as typed; what HostConsole::Execute answers (false: a command of it failed).
    bool Line(const std::string& line);
    // Frames, each checked and timed (ticks and hooks included); ticks without frames.
    void Frames(std::uint64_t count);
    void Ticks(std::uint64_t count);
    // Runs every hook on the game function.
    void Fire(const std::string& eventName);
    // Runs frames while commands held by `sleep` wait, up to `limit` frames.
    void Settle(std::uint64_t limit = 600);
    // Runs a line that drives the plug-in, and what its `sleep` holds, as a check's setup (none:
    // nothing): what it threw is forgotten, for the commands check to report.
    void Drive(const Driver* driver);
    // Marks a step of the caller's own (a call into the library outside the host); `allowance`
    // seconds for one known to be long (reading a recording).
    void Step(std::string_view what, std::uint32_t allowance = 0);

    // [SECTION] Checks
    // Fails with the host's notices when it caught a plug-in's fault (a throw, its signals or locale
    // changed) since the faults were last forgotten.
    void CheckFaults();
    // Fails with the missing name when one of `names` is not loaded.
    void CheckLoaded(const std::vector<std::string>& names);

    // [SECTION] What the loaded plug-ins hold
    Footprint Held() const;
    std::vector<CvarBounds> Cvars() const;
    // Every button of the settings pages in the folder (read afresh), else each command alone (the
    // first kMostCommandDrivers in order: each drives a phase of frames).
    std::vector<Driver> Drivers();
    // Whether every cvar holds a finite number within its bounds; otherwise the first that does not.
    std::optional<std::string> CvarOutOfBounds() const;

private:
    void CheckFrame(const host::Frame& frame);
    // Fails when the step just run printed more than kMostLinesPerStep lines.
    void CheckFlood(const std::string& step);
    // A plug-in released at its unload: threads it started that still run, and files it opened
    // that are still open, are its fault.
    void CheckReleased(std::string_view name);
    void CheckDescriptors(std::string_view name);

    OutputWatch watch_;  // before the host: the host prints into it until it is gone
    host::Host host_;
    std::shared_ptr<sim::SessionControl> session_;
    sim::Random random_;
    Beat* beat_;
    FrameTimes times_;
    FrameTimes waiting_;
    SlowFrame slowest_;
    std::size_t threads_ = 0;                 // running when this host began: the process's own
    std::map<int, std::string> descriptors_;  // open when this host began: the process's own
    std::string where_;
    std::string failure_;
};

// The seed of one part of a run: the run's seed mixed with the part's name, so that parts draw
// apart from one another and each replays alone.
std::uint64_t PartSeed(std::uint64_t seed, std::string_view part);

// The loaded plug-ins' names, sorted: the key of what they hold together.
std::vector<std::string> LoadedSet(const host::Host& host);

}  // namespace trendora::validate
