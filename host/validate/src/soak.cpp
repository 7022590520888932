// The soak run: one host, both plug-ins, a long simulated session, memory read once a minute.
#include "trendora/validate/soak.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "output_watch.h"
#include "trendora/host/console.h"
#include "trendora/host/host.h"
#include "trendora/sim/random.h"
#include "trendora/sim/session_control.h"
#include "trendora/validate/frame_check.h"
#include "trendora/validate/inputs.h"

namespace trendora::validate {
namespace {

constexpr std::uint64_t kMinute = 60;       // simulated seconds
constexpr std::uint64_t kReportEvery = 10;  // minutes between progress lines

// The largest frame the examples draw: the line example with the longest history (1000 rows of
// six series), its vertices, and the densest scale (151 reference lines and the warning).
constexpr const char* kWidestFrame =
    "GraphToggleRender 1; GraphTogglePlayback 1; GraphToggleSliderInvert 1; Graph_MaxVal 6000; "
    "Graph_Adjust_Range 0; Graph_MaxSteps 1000; GraphToggleVertices 1; Graph_Reference_Steps -1; "
    "Graph_Label_Size 4; Graph_MinMax_Precision 4; GRAPHTEST 0";

class SoakRun {
public:
    SoakRun(const SoakOptions& options, SoakReport& report)
        : options_(options),
          report_(report),
          host_(MakeHostOptions(options.home, watch_)),
          session_(sim::SessionControl::Install(host_, options.seed)),
          random_(options.seed) {
        host_.OnFrame([this](const host::Frame& frame) { CheckFrame(frame); });
    }

    void Run() {
        host_.Execute("plugin load trendoraexamples");  // brings the companion
        if (!host_.IsLoaded("Trendora") || !host_.IsLoaded("TrendoraExamples")) {
            Fail("the plug-ins did not load from " + (options_.home / "plugins").string() + ":\n" + watch_.Recent());
            return;
        }
        for (const auto& cvar : host_.Cvars()) cvars_.push_back({cvar->Name(), cvar->Min(), cvar->Max()});
        report_.start = ReadMemory();

        host_.Execute(kWidestFrame);  // the warm-up minute
        RunSeconds(kMinute);
        report_.warm = ReadMemory();
        report_.peak = report_.warm;

        const std::uint64_t randomSeconds = options_.seconds - 2 * kMinute;
        for (std::uint64_t second = 0; second < randomSeconds && Ok(); ++second) {
            if (second % kMinute == 0) {
                host_.Execute("GRAPHTEST " + std::to_string((second / kMinute) % 4));
            }
            SetRandomCvar();
            RunSeconds(1);
            if ((second + 1) % kMinute == 0) MinuteDone(second + 1 + kMinute);
        }

        host_.Execute(kWidestFrame);  // the last minute, as the warm-up was
        RunSeconds(kMinute);
        report_.end = ReadMemory();
        Peak(report_.end);
        report_.frames = host_.Frames();
        report_.ticks = host_.Ticks();
        if (!Ok()) return;
        const std::int64_t growth = report_.end.heapBytes - report_.warm.heapBytes;
        if (growth > options_.heapMargin) {
            Fail("the heap grew by " + FormatBytes(growth) + " after the warm-up (allowed " +
                 FormatBytes(options_.heapMargin) + "): something is kept that should go");
        }
    }

    bool Ok() const { return report_.failure.empty(); }

private:
    struct Cvar {
        std::string name;
        std::optional<float> min;
        std::optional<float> max;
    };

    static host::HostOptions MakeHostOptions(const std::filesystem::path& home, OutputWatch& watch) {
        host::HostOptions options;
        options.home = home;
        options.output = watch.Sink();
        return options;
    }

    void Fail(const std::string& what) {
        if (Ok()) report_.failure = what;
    }

    void RunSeconds(std::uint64_t seconds) {
        const auto fps = static_cast<std::uint64_t>(host_.Options().framesPerSecond);
        for (std::uint64_t i = 0; i < seconds && Ok(); ++i) {
            host_.RunFrames(fps);
            if (watch_.Faults() != 0) Fail("a plug-in threw or failed: " + watch_.FirstFault());
        }
    }

    void SetRandomCvar() {
        const Cvar& cvar = cvars_[random_.Below(cvars_.size())];
        host_.Execute(host::JoinCommand({cvar.name, RandomCvarText(random_, cvar.min, cvar.max)}));
        ++report_.cvarSets;
    }

    void Peak(const MemoryReading& reading) {
        if (reading.heapBytes > report_.peak.heapBytes) report_.peak = reading;
    }

    void MinuteDone(std::uint64_t elapsedSeconds) {
        const MemoryReading reading = ReadMemory();
        Peak(reading);
        const std::uint64_t minutes = elapsedSeconds / kMinute;
        if (options_.out && minutes % kReportEvery == 0) {
            *options_.out << "soak: " << minutes << " simulated minutes: heap " << FormatBytes(reading.heapBytes)
                          << ", resident " << FormatBytes(reading.residentBytes) << std::endl;
        }
    }

    void CheckFrame(const host::Frame& frame) {
        if (!Ok()) return;
        if (const auto problem = FindAbsurdCall(frame.calls))
            Fail("frame " + std::to_string(frame.number) + ": " + *problem);
    }

    const SoakOptions& options_;
    SoakReport& report_;
    OutputWatch watch_;  // before the host: the host prints into it until it is gone
    host::Host host_;
    std::shared_ptr<sim::SessionControl> session_;
    sim::Random random_;
    std::vector<Cvar> cvars_;
};

void PrintReport(std::ostream& out, const SoakOptions& options, const SoakReport& report) {
    char timing[64];
    std::snprintf(timing, sizeof timing, "%.1f s", report.seconds);
    out << "soak: " << options.seconds << " s simulated (" << report.frames << " frames, " << report.ticks << " ticks, "
        << report.cvarSets << " cvar sets) in " << timing << "\n";
    out << "soak: heap " << FormatBytes(report.start.heapBytes) << " at the start, "
        << FormatBytes(report.warm.heapBytes) << " with the history full, " << FormatBytes(report.end.heapBytes)
        << " at the end (" << FormatBytes(report.end.heapBytes - report.warm.heapBytes, true) << "), peak "
        << FormatBytes(report.peak.heapBytes) << "\n";
    out << "soak: resident " << FormatBytes(report.start.residentBytes) << " at the start, "
        << FormatBytes(report.warm.residentBytes) << " with the history full, " << FormatBytes(report.end.residentBytes)
        << " at the end (" << FormatBytes(report.end.residentBytes - report.warm.residentBytes, true) << ")\n";
    out << (report.failure.empty() ? "soak: ok" : "soak: FAILED: " + report.failure) << std::endl;
}

}  // namespace

SoakReport RunSoak(const SoakOptions& options) {
    SoakReport report;
    if (options.seconds < kSoakMinimumSeconds) {
        report.failure = "a soak needs at least " + std::to_string(kSoakMinimumSeconds) +
                         " simulated seconds: a warm-up minute and a last minute";
        if (options.out) *options.out << "soak: " << report.failure << std::endl;
        return report;
    }
    if (options.out)
        *options.out << "soak: seed " << options.seed << ", " << options.seconds << " simulated seconds" << std::endl;
    const auto start = std::chrono::steady_clock::now();
    {
        SoakRun run(options, report);
        run.Run();
    }  // the host unloads both plug-ins
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (options.out) PrintReport(*options.out, options, report);
    return report;
}

}  // namespace trendora::validate
