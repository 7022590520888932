// The soak run: one checked host, the plug-ins, two passes of the same steps, memory read once a
// simulated minute.
#include "trendora/validate/soak.h"

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "checked_host.h"
#include "trendora/host/console.h"
#include "trendora/validate/inputs.h"

namespace trendora::validate {
namespace {

constexpr std::uint64_t kMinute = 60;       // simulated seconds
constexpr std::uint64_t kReportEvery = 10;  // minutes between progress lines

// Holds the host for one soak and writes its figures straight into the caller's report. Run is
// called once, then Outcome; the options and the report are held by reference and must outlive it.
class SoakRun {
public:
    SoakRun(const SoakOptions& options, SoakReport& report)
        : options_(options),
          report_(report),
          run_({options.home, options.seed, false, options.beat, options.forward}) {}

    void Run() {
        for (const std::string& name : options_.plugins) {
            if (!run_.Host().Plugins().IsLoaded(name)) run_.Line("plugin load " + name);
        }
        run_.Settle();
        // Checked after Settle, and before anything is measured, since figures from a partial set
        // would say nothing about the plug-ins asked for.
        if (!AllLoaded()) {
            run_.Fail("the plug-ins did not load from " + (options_.home / "plugins").string() + ":\n" +
                      run_.Watch().Recent());
            return;
        }
        cvars_ = run_.Cvars();
        if (!options_.opening.empty()) lines_.push_back(options_.opening);
        for (const Driver& driver : run_.Drivers()) lines_.push_back(driver.line);
        // Takes the host's whole list, not just the cvars that SetRandomCvar draws from, because a
        // driving line may change others too. Pass puts these texts back.
        for (const auto& cvar : run_.Host().Cvars().All()) startValues_.emplace_back(cvar->Name(), cvar->Text());
        report_.start = ReadMemory();
        // The mark at second 0, which Rate falls back on when a run is cut short within its second
        // minute.
        marks_.push_back({run_.Host().Frames().FrameCount(), 0, report_.start.heapBytes});

        // Whole seconds: 601 gives two passes of 300, so that both take the same steps.
        const std::uint64_t pass = options_.seconds / 2;
        Pass(pass, 0);  // whatever the steps make is made
        report_.warm = ReadMemory();
        const Mark warm{run_.Host().Frames().FrameCount(), pass, report_.warm.heapBytes};
        // The peak starts from the warm reading, which leaves the first pass's own high points out
        // of it.
        report_.peak = report_.warm;
        Pass(pass, pass);  // the same steps again: nothing more may stay
        report_.end = ReadMemory();
        // The last reading counts towards the peak too, as a pass need not end on a full minute.
        Peak(report_.end);
        report_.frames = run_.Host().Frames().FrameCount();
        report_.ticks = run_.Host().Frames().TickCount();
        if (!run_.Ok()) {
            // Cut short: how fast it grew from its first minute on (the first minute makes what
            // the steps make).
            if (marks_.size() >= 2) Rate(marks_.size() >= 3 ? marks_[1] : marks_[0], marks_.back());
            return;
        }
        // Measures the second pass alone. It has to come before the check below, whose message
        // reads growthPerMinute and, through Kept, keptPerFrame.
        Rate(warm, {report_.frames, 2 * pass, report_.end.heapBytes});
        const std::int64_t growth = report_.end.heapBytes - report_.warm.heapBytes;
        // The margin is held against the growth over the whole pass, not against the rate. With a
        // margin of 1 MiB, a pass of ten minutes that adds 2 MiB fails, though that is only about
        // 205 KiB a minute.
        if (growth > options_.heapMargin) {
            run_.Fail("the heap grew by " + FormatBytes(static_cast<std::int64_t>(report_.growthPerMinute)) +
                      " a simulated minute in a second pass of the same steps, " + Kept() + " (allowed " +
                      FormatBytes(options_.heapMargin) + " over the pass): something is kept that should go");
        }
    }

    // What a frame keeps, said: "a frame keeps 100.0 KiB".
    std::string Kept() const { return "a frame keeps " + FormatBytes(static_cast<std::int64_t>(report_.keptPerFrame)); }

    host::Result<> Outcome() const { return run_.Outcome(); }

private:
    struct Mark {
        std::uint64_t frames;
        std::uint64_t seconds;  // simulated, from the start of the first pass
        std::int64_t heapBytes;
    };

    // Turns the heap's change between two marks into bytes a minute and bytes a frame. For 600,000
    // bytes over 600 seconds and 60,000 frames that is 60,000 a minute and 10 a frame. A span of
    // no seconds or no frames leaves its figure as it was, which also keeps a zero out of the
    // division.
    void Rate(const Mark& from, const Mark& to) {
        const double bytes = static_cast<double>(to.heapBytes - from.heapBytes);
        if (to.seconds > from.seconds) report_.growthPerMinute = bytes * kMinute / (to.seconds - from.seconds);
        if (to.frames > from.frames) report_.keptPerFrame = bytes / static_cast<double>(to.frames - from.frames);
    }

    bool AllLoaded() {
        for (const std::string& name : options_.plugins) {
            if (!run_.Host().Plugins().IsLoaded(name)) return false;
        }
        return true;
    }

    // One pass: the cvars as they were at the start, then a line every minute, a cvar every second.
    void Pass(std::uint64_t seconds, std::uint64_t before) {
        // Without this the second pass would start from whatever values the first left, and its
        // steps would not be the same.
        for (const auto& [name, text] : startValues_) run_.Line(host::JoinCommand({name, text}));
        // A new source from the same seed in each pass draws the same cvars and texts again. The
        // host's own source would carry on from where the first pass left it.
        sim::Random random(options_.seed);
        for (std::uint64_t second = 0; second < seconds && run_.Ok(); ++second) {
            // With three lines, seconds 0, 60 and 120 run the first, second and third, and second
            // 180 the first again.
            if (second % kMinute == 0 && !lines_.empty()) run_.Line(lines_[(second / kMinute) % lines_.size()]);
            SetRandomCvar(random);
            RunSeconds(1);
            // The minute is over after its second 59, hence the + 1. `before` is 0 only in the
            // first pass, so it also tells MinuteDone which pass this is; in a second pass that
            // starts at 600, the first minute ends at 660.
            if ((second + 1) % kMinute == 0) MinuteDone(before + second + 1, before > 0);
        }
    }

    void RunSeconds(std::uint64_t seconds) {
        const auto fps = static_cast<std::uint64_t>(run_.Host().Options().framesPerSecond);
        for (std::uint64_t i = 0; i < seconds && run_.Ok(); ++i) {
            run_.Frames(fps);
            // Checked after every simulated second, so a fault ends the run within the second it
            // came in.
            run_.CheckFaults();
        }
    }

    void SetRandomCvar(sim::Random& random) {
        if (cvars_.empty()) return;
        // The bounds are those read once after loading; RandomCvarText gets them to draw its text
        // by.
        const CvarBounds& cvar = cvars_[random.Below(cvars_.size())];
        run_.Line(host::JoinCommand({cvar.name, RandomCvarText(random, cvar.min, cvar.max)}));
        ++report_.cvarSets;
    }

    void Peak(const MemoryReading& reading) {
        // The heap alone decides, but the whole reading is kept, so the peak's resident figure
        // comes from the same moment.
        if (reading.heapBytes > report_.peak.heapBytes) report_.peak = reading;
    }

    void MinuteDone(std::uint64_t elapsedSeconds, bool secondPass) {
        const MemoryReading reading = ReadMemory();
        // Marks are taken in both passes, because a run cut short in the first one still needs
        // them for its rate.
        marks_.push_back({run_.Host().Frames().FrameCount(), elapsedSeconds, reading.heapBytes});
        if (secondPass) Peak(reading);
        const std::uint64_t minutes = elapsedSeconds / kMinute;
        // Minutes count on through both passes, so the progress lines do not start again at the
        // second.
        if (options_.out && minutes % kReportEvery == 0) {
            *options_.out << "soak: " << minutes << " simulated minutes: heap " << FormatBytes(reading.heapBytes)
                          << ", resident " << FormatBytes(reading.residentBytes) << std::endl;
        }
    }

    const SoakOptions& options_;
    SoakReport& report_;
    CheckedHost run_;
    std::vector<CvarBounds> cvars_;
    std::vector<std::string> lines_;  // run in turn, one a minute
    std::vector<std::pair<std::string, std::string>> startValues_;
    std::vector<Mark> marks_;  // the heap at the start and at the end of every simulated minute
};

// The heap line gives the change from warm to end, the span that decides the result. Rates are cut
// to whole bytes for printing.
void PrintReport(std::ostream& out, const SoakOptions& options, const SoakReport& report) {
    char timing[64];
    std::snprintf(timing, sizeof timing, "%.1f s", report.seconds);
    out << "soak: " << options.seconds << " s simulated in two passes (" << report.frames << " frames, " << report.ticks
        << " ticks, " << report.cvarSets << " cvar sets) in " << timing << "\n";
    out << "soak: heap " << FormatBytes(report.start.heapBytes) << " at the start, "
        << FormatBytes(report.warm.heapBytes) << " after the first pass, " << FormatBytes(report.end.heapBytes)
        << " after the second (" << FormatBytes(report.end.heapBytes - report.warm.heapBytes, true) << "), peak "
        << FormatBytes(report.peak.heapBytes) << "; "
        << FormatBytes(static_cast<std::int64_t>(report.growthPerMinute), true) << " a simulated minute, "
        << FormatBytes(static_cast<std::int64_t>(report.keptPerFrame), true) << " a frame\n";
    out << "soak: resident " << FormatBytes(report.start.residentBytes) << " at the start, "
        << FormatBytes(report.warm.residentBytes) << " after the first pass, " << FormatBytes(report.end.residentBytes)
        << " after the second (" << FormatBytes(report.end.residentBytes - report.warm.residentBytes, true) << ")\n";
    out << (report.outcome ? "soak: ok" : "soak: FAILED: " + report.outcome.Error()) << std::endl;
}

}  // namespace

SoakReport RunSoak(const SoakOptions& options) {
    SoakReport report;
    // Refused before a host is made; apart from the outcome, the report keeps its initial values.
    if (options.seconds < kSoakMinimumSeconds) {
        report.outcome = host::Fail("a soak needs at least " + std::to_string(kSoakMinimumSeconds) +
                                    " simulated seconds: two passes of a minute");
        if (options.out) *options.out << "soak: " << report.outcome.Error() << std::endl;
        return report;
    }
    if (options.out)
        *options.out << "soak: seed " << options.seed << ", " << options.seconds << " simulated seconds" << std::endl;
    // A steady clock, so a change of the system's time cannot bend the figure.
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner block destroys the host before the time is read, so the seconds include
        // loading and unloading. The outcome has to be taken inside it, while the run still
        // exists.
        SoakRun run(options, report);
        run.Run();
        report.outcome = run.Outcome();
    }  // the host unloads the plug-ins
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (options.out) PrintReport(*options.out, options, report);
    return report;
}

}  // namespace trendora::validate
