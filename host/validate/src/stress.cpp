// The stress run: one host, one seeded random source, cycles of load, drive and unload.
//
// [SECTION] What each plug-in holds
// [SECTION] The run
// [SECTION] Steps
// [SECTION] Checks
#include "trendora/validate/stress.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "output_watch.h"
#include "trendora/game_events.h"
#include "trendora/host/console.h"
#include "trendora/host/host.h"
#include "trendora/sim/random.h"
#include "trendora/sim/session_control.h"
#include "trendora/validate/frame_check.h"
#include "trendora/validate/inputs.h"

namespace trendora::validate {
namespace {

// [SECTION] What each plug-in holds in the host while it is loaded

constexpr std::string_view kCompanion = "Trendora";
constexpr std::string_view kExamples = "TrendoraExamples";
constexpr std::size_t kCompanionCvars = 20;    // the graph cvars
constexpr std::size_t kCompanionBindings = 2;  // the inversion lock, on GraphToggleSliderInvert and Graph_MaxVal
constexpr std::size_t kExamplesNotifiers = 2;  // GRAPHTEST and GRAPHTESTEND
// A running example is one drawable and one player-input hook; an idle plug-in holds neither.

constexpr std::string_view kExampleButtons[] = {"Line", "Bar", "Multibar", "Splitbar", "STOP TEST"};
constexpr std::string_view kModes[] = {"freeplay", "training", "match", "menu"};

// FNV-1a, 64 bits: the digest of the steps taken.
std::uint64_t Digest(std::uint64_t digest, std::string_view text) {
    for (const char c : text) {
        digest ^= static_cast<unsigned char>(c);
        digest *= 0x100000001B3ULL;
    }
    digest ^= '\n';
    return digest * 0x100000001B3ULL;
}

struct Bounds {
    std::optional<float> min;
    std::optional<float> max;
};

// [SECTION] The run

class StressRun {
public:
    StressRun(const StressOptions& options, StressReport& report)
        : options_(options),
          report_(report),
          host_(MakeHostOptions(options.home, watch_)),
          session_(sim::SessionControl::Install(host_, options.seed)),
          random_(options.seed) {
        host_.OnFrame([this](const host::Frame& frame) { CheckFrame(frame); });
    }

    void Run() {
        report_.digest = 0xCBF29CE484222325ULL;
        for (std::uint64_t cycle = 1; cycle <= options_.cycles && Ok(); ++cycle) {
            cycle_ = cycle;
            step_ = 0;
            Cycle();
            if (Ok()) report_.cycles = cycle;
        }
        report_.frames = host_.Frames();
        report_.ticks = host_.Ticks();
        report_.loads = watch_.Loads();
    }

    const OutputWatch& Watch() const { return watch_; }

private:
    static host::HostOptions MakeHostOptions(const std::filesystem::path& home, OutputWatch& watch) {
        host::HostOptions options;
        options.home = home;
        options.output = watch.Sink();
        return options;
    }

    bool Ok() const { return report_.failure.empty(); }

    void Fail(const std::string& what) {
        if (!Ok()) return;
        report_.failure =
            "cycle " + std::to_string(cycle_) + ", step " + std::to_string(step_) + " (" + current_ + "): " + what;
    }

    // Load both in either order; drive; unload both in either order; nothing may be left.
    void Cycle() {
        const bool companionFirst = random_.Chance(0.5);
        if (companionFirst) {
            Line("plugin load trendora");
            Line("plugin load trendoraexamples");  // its graph loads the companion once more
        } else {
            Line("plugin load trendoraexamples");  // brings the companion
            if (random_.Chance(0.5)) Line("plugin load trendora");
        }
        if (!Ok()) return;
        if (!host_.IsLoaded(kCompanion) || !host_.IsLoaded(kExamples)) {
            Fail("both plug-ins should be loaded now\n" + watch_.Recent());
            return;
        }
        LearnCvars();
        const std::uint64_t actions = 2 + random_.Below(7);
        for (std::uint64_t i = 0; i < actions && Ok(); ++i) RandomAction();

        const bool examplesFirst = random_.Chance(0.5);
        Line(examplesFirst ? "plugin unload trendoraexamples" : "plugin unload trendora");
        Advance(1 + random_.Below(2), 0);
        Line(examplesFirst ? "plugin unload trendora" : "plugin unload trendoraexamples");
        Advance(1, 0);
        if (Ok() && !host_.LoadedPlugins().empty()) Fail("a plug-in is still loaded after both were unloaded");
    }

    // [SECTION] Steps

    void RandomAction() {
        const std::uint64_t kind = random_.Below(100);
        if (kind < 20) {
            Line("GRAPHTEST " + std::to_string(random_.Below(4)));
            ++report_.examples;
        } else if (kind < 28) {
            const std::string_view word = kOddExampleWords[random_.Below(std::size(kOddExampleWords))];
            Line(host::JoinCommand({"GRAPHTEST", std::string(word)}));
            ++report_.examples;
        } else if (kind < 30) {
            Line("GRAPHTEST");  // no argument: nothing changes
        } else if (kind < 34) {
            Line("GRAPHTESTEND");
        } else if (kind < 58) {
            if (random_.Chance(0.6)) {
                Advance(1 + random_.Below(4), 0);
            } else {
                Advance(0, 1 + random_.Below(12));
            }
        } else if (kind < 85) {
            SetRandomCvar();
        } else if (kind < 90) {
            const std::string_view caption = kExampleButtons[random_.Below(std::size(kExampleButtons))];
            Line(host::JoinCommand({"settings_press", "Trendora Examples", std::string(caption)}));
        } else if (kind < 95) {
            SessionStep();
        } else {
            Line(random_.Chance(0.6) ? "plugin unload trendora" : "plugin load trendora");
        }
    }

    void SessionStep() {
        switch (random_.Below(5)) {
            case 0:
                Line("sim_mode " + std::string(kModes[random_.Below(std::size(kModes))]));
                break;
            case 1:
                Line("sim_car " + std::to_string(random_.Below(2)));
                break;
            case 2:
                Line("sim_ball " + std::to_string(random_.Below(2)));
                break;
            case 3:
                Line("sim_pause " + std::to_string(random_.Below(2)));
                break;
            default:
                Line("sim_wheels " + std::to_string(random_.Below(5)));
                break;
        }
    }

    // A random cvar, as the console sets it; the cvar must then hold what the console promises.
    void SetRandomCvar() {
        if (cvarNames_.empty()) return;
        const std::string& name = cvarNames_[random_.Below(cvarNames_.size())];
        const Bounds& bounds = cvarBounds_[name];
        const std::string text = RandomCvarText(random_, bounds.min, bounds.max);
        const auto slot = host_.FindCvar(name);
        const std::string before = slot ? slot->Text() : std::string();
        ++report_.cvarSets;
        Line(host::JoinCommand({name, text}));
        if (!Ok() || !slot) return;
        const auto after = host_.FindCvar(name);
        if (!after) {
            Fail(name + " went away when it was set");
            return;
        }
        if (const std::string wrong = CheckStoredValue(*after, text, before); !wrong.empty()) Fail(name + ": " + wrong);
    }

    void Line(const std::string& line) {
        if (!Ok()) return;
        Begin(line);
        host_.Execute(line);
        CheckRegistrations();
    }

    void Advance(std::uint64_t frames, std::uint64_t ticks) {
        if (!Ok()) return;
        Begin(frames ? "frames " + std::to_string(frames) : "ticks " + std::to_string(ticks));
        const bool examples = host_.IsLoaded(kExamples);
        const std::uint64_t logBefore = watch_.LogLines();
        for (std::uint64_t i = 0; i < ticks; ++i) host_.Tick();
        host_.RunFrames(frames);
        if (!examples && watch_.LogLines() != logBefore) {
            Fail("a plug-in wrote to the console while time passed with the examples unloaded:\n" + watch_.Recent());
        }
        CheckRegistrations();
    }

    void Begin(std::string step) {
        ++step_;
        ++report_.steps;
        report_.digest = Digest(report_.digest, step);
        current_ = std::move(step);
    }

    // Cvar names and bounds, learnt from the host as the companion registers them.
    void LearnCvars() {
        for (const auto& cvar : host_.Cvars()) {
            if (cvarBounds_.find(cvar->Name()) != cvarBounds_.end()) continue;
            cvarNames_.push_back(cvar->Name());
            cvarBounds_[cvar->Name()] = {cvar->Min(), cvar->Max()};
        }
    }

    // [SECTION] Checks

    // The host holds exactly what the loaded plug-ins registered, and nothing of one that went.
    void CheckRegistrations() {
        if (!Ok()) return;
        const bool companion = host_.IsLoaded(kCompanion);
        const bool examples = host_.IsLoaded(kExamples);
        const std::size_t drawables = host_.DrawableCount();
        const std::size_t hooks = host_.HookCount(kPlayerInputEvent);
        auto expect = [this](bool holds, const std::string& what) {
            if (!holds) Fail(what);
        };
        expect(watch_.Faults() == 0, "a plug-in threw or failed: " + watch_.FirstFault());
        expect(
            host_.Cvars().size() == (companion ? kCompanionCvars : 0),
            std::to_string(host_.Cvars().size()) + " cvars with the companion " + (companion ? "loaded" : "unloaded"));
        expect(host_.BindingCount() == (companion ? kCompanionBindings : 0),
               std::to_string(host_.BindingCount()) + " value-changed bindings with the companion " +
                   (companion ? "loaded" : "unloaded"));
        expect(host_.NotifierCount() == (examples ? kExamplesNotifiers : 0),
               std::to_string(host_.NotifierCount()) + " console commands with the examples " +
                   (examples ? "loaded" : "unloaded"));
        expect(drawables <= (examples ? 1u : 0u),
               std::to_string(drawables) + " drawables with the examples " + (examples ? "loaded" : "unloaded"));
        expect(hooks <= (examples ? 1u : 0u),
               std::to_string(hooks) + " player-input hooks with the examples " + (examples ? "loaded" : "unloaded"));
        expect(drawables == hooks, "a running example has its drawable and its hook, or neither: " +
                                       std::to_string(drawables) + " drawables, " + std::to_string(hooks) + " hooks");
    }

    // Every frame is sane, and nothing draws once the examples are gone.
    void CheckFrame(const host::Frame& frame) {
        if (!Ok()) return;
        if (!host_.IsLoaded(kExamples) && !frame.calls.empty()) {
            Fail("frame " + std::to_string(frame.number) + " drew " + std::to_string(frame.calls.size()) +
                 " calls with the examples unloaded");
            return;
        }
        if (const auto problem = FindAbsurdCall(frame.calls))
            Fail("frame " + std::to_string(frame.number) + ": " + *problem);
    }

    const StressOptions& options_;
    StressReport& report_;
    OutputWatch watch_;  // before the host: the host prints into it until it is gone
    host::Host host_;
    std::shared_ptr<sim::SessionControl> session_;
    sim::Random random_;
    std::vector<std::string> cvarNames_;  // in the order first seen
    std::map<std::string, Bounds> cvarBounds_;
    std::uint64_t cycle_ = 0;
    std::uint64_t step_ = 0;
    std::string current_;
};

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

StressReport RunStress(const StressOptions& options) {
    StressReport report;
    std::ostream* out = options.out;
    if (out) *out << "stress: seed " << options.seed << std::endl;
    const auto start = std::chrono::steady_clock::now();
    std::string recent;
    {
        StressRun run(options, report);
        run.Run();
        if (!report.failure.empty()) recent = run.Watch().Recent();
    }  // the host unloads whatever a failure left loaded
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!out) return report;
    char timing[96];
    std::snprintf(timing, sizeof timing, "%.1f s (%.2f ms a cycle)", report.seconds,
                  report.cycles ? 1000.0 * report.seconds / static_cast<double>(report.cycles) : 0.0);
    *out << "stress: " << report.cycles << " cycles in " << timing << ": " << report.loads << " loads, "
         << report.examples << " GRAPHTEST lines, " << report.cvarSets << " cvar sets, " << report.frames << " frames, "
         << report.ticks << " ticks, " << report.steps << " steps, digest " << Hex(report.digest) << "\n";
    if (report.failure.empty()) {
        *out << "stress: ok" << std::endl;
    } else {
        *out << "stress: FAILED in " << report.failure << "\n"
             << "stress: the last lines the host printed:\n"
             << recent << "stress: replay with --stress " << report.cycles + 1 << " --seed " << options.seed
             << std::endl;
    }
    return report;
}

}  // namespace trendora::validate
