// The stress run: one checked host, one seeded random source, cycles of load, drive and unload.
//
// [SECTION] The run
// [SECTION] Steps, from a table
// [SECTION] Checks
// [SECTION] The report
#include "trendora/validate/stress.h"

#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "checked_host.h"
#include "trendora/host/console.h"
#include "trendora/host/shown_text.h"
#include "trendora/validate/inputs.h"

namespace trendora::validate {
namespace {

constexpr std::string_view kModes[] = {"freeplay", "training", "match", "menu"};

// FNV-1a, 64 bits: the digest of the steps taken.
std::uint64_t Digest(std::uint64_t digest, std::string_view text) {
    for (const char c : text) {
        // Where char is signed, a byte above 0x7F would otherwise widen to a negative number and
        // flip the digest's upper bits as well.
        digest ^= static_cast<unsigned char>(c);
        digest *= 0x100000001B3ULL;
    }
    // A newline closes each step, so "ab" then "c" gives another digest than "a" then "bc".
    digest ^= '\n';
    return digest * 0x100000001B3ULL;
}

// What a set of plug-ins holds whenever it is loaded: drawables and hooks come and go as they run.
struct Lasting {
    std::size_t cvars = 0;
    std::size_t bindings = 0;
    std::size_t commands = 0;

    bool operator==(const Lasting&) const = default;
    std::string Describe() const {
        return std::to_string(cvars) + " cvars, " + std::to_string(bindings) + " bindings and " +
               std::to_string(commands) + " commands";
    }
};

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " and ") + name;
    return text;
}

// [SECTION] The run

class StressRun {
public:
    StressRun(const StressOptions& options, StressReport& report)
        : options_(options),
          report_(report),
          run_({options.home, options.seed, /*fresh=*/false, options.beat, options.forward}) {}

    void Run() {
        // The starting value FNV-1a prescribes; it has to be in place before the first step is
        // mixed in.
        report_.digest = 0xCBF29CE484222325ULL;
        for (std::uint64_t cycle = 1; cycle <= options_.cycles && run_.Ok(); ++cycle) {
            cycle_ = cycle;
            step_ = 0;
            Cycle();
            // Only a cycle that ended without a failure counts: a failure in cycle 7 leaves 6
            // here, and RunStress adds 1 to name the cycle to replay.
            if (run_.Ok()) report_.cycles = cycle;
        }
        auto& host = run_.Host();
        report_.frames = host.Frames().FrameCount();
        report_.ticks = host.Frames().TickCount();
        report_.loads = run_.Watch().Loads();
        report_.outcome = run_.Outcome();
        // Copied while the host is still there, since RunStress prints it after the host is gone.
        if (!run_.Ok()) report_.recent = run_.Watch().Recent();
    }

    // [SECTION] Steps, from a table (kSteps below)

    void CommandWithNumber() {
        // With no plug-in loaded there may be no command; the draw then passes without a step
        // being counted.
        if (const std::string command = AnyCommand(); !command.empty()) {
            Command(command + " " + std::to_string(Random().Below(4)));
        }
    }

    void CommandWithOddWords() {
        if (const std::string command = AnyCommand(); !command.empty()) {
            const std::string_view word = kOddCommandWords[Random().Below(std::size(kOddCommandWords))];
            Command(host::JoinCommand({command, std::string(word)}));
        }
    }

    void CommandAlone() {
        if (const std::string command = AnyCommand(); !command.empty()) Command(command);
    }

    // One to four frames and no ticks; the next method passes one to twelve ticks and no frames.
    void LetFramesPass() { Advance(1 + Random().Below(4), 0); }
    void LetTicksPass() { Advance(0, 1 + Random().Below(12)); }

    // A random cvar, as the console sets it; the cvar must then hold what the console promises.
    void SetCvar() {
        // The list dates from an earlier load, so the cvar drawn may belong to a plug-in that
        // UnloadOrLoadOne has since unloaded.
        if (cvars_.empty()) return;
        const CvarBounds& cvar = cvars_[Random().Below(cvars_.size())];
        const std::string text = RandomCvarText(Random(), cvar.min, cvar.max);
        auto& host = run_.Host();
        const auto slot = host.Cvars().Find(cvar.name);
        // The old text is read before the line runs, because CheckStoredValue needs it beside the
        // new one.
        const std::string before = slot ? slot->Text() : std::string();
        ++report_.cvarSets;
        Line(host::JoinCommand({cvar.name, text}));
        // A cvar that was not there beforehand has no promise to check.
        if (!run_.Ok() || !slot) return;
        const auto after = host.Cvars().Find(cvar.name);
        if (!after) {
            run_.Fail(host::Escaped(cvar.name) + " went away when it was set");
            return;
        }
        if (const std::string wrong = CheckStoredValue(*after, text, before); !wrong.empty()) {
            run_.Fail(host::Escaped(cvar.name) + ": " + wrong);
        }
    }

    void PressButton() {
        if (!drivers_.empty()) Line(drivers_[Random().Below(drivers_.size())].line);
    }

    void ChangeScene() {
        // Five kinds of change; the switches draw 0 or 1, and the wheels 0 to 4.
        switch (Random().Below(5)) {
            case 0:
                Line("sim_mode " + std::string(kModes[Random().Below(std::size(kModes))]));
                break;
            case 1:
                Line("sim_car " + std::to_string(Random().Below(2)));
                break;
            case 2:
                Line("sim_ball " + std::to_string(Random().Below(2)));
                break;
            case 3:
                Line("sim_pause " + std::to_string(Random().Below(2)));
                break;
            default:
                Line("sim_wheels " + std::to_string(Random().Below(5)));
                break;
        }
    }

    void UnloadOrLoadOne() {
        // Needs at least one plug-in in the options, since the draw is an index into that list.
        // The name may already be in the state asked for; the line is run all the same, as a user
        // might type it.
        const std::string& name = options_.plugins[Random().Below(options_.plugins.size())];
        Line((Random().Chance(0.6) ? "plugin unload " : "plugin load ") + name);
    }

private:
    // Every draw here comes from the host's one source, so the seed fixes the whole run. One draw
    // more, fewer or in another place changes the steps after it, and an old seed then replays
    // something else.
    sim::Random& Random() { return run_.Random(); }

    // Loads the plug-ins in any order (one a plug-in loaded already may load again); drives them;
    // unloads them in any order, then whatever they loaded; nothing may be left.
    void Cycle() {
        std::vector<std::string> order = options_.plugins;
        // A Fisher-Yates shuffle: with three names, the last place swaps with one of places 0 to
        // 2, then the middle one with 0 or 1.
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[Random().Below(i)]);
        for (std::size_t i = 0; i < order.size(); ++i) {
            // The chance is drawn only for a plug-in that is already loaded, so what earlier ones
            // load also decides how many draws are used.
            if (i > 0 && run_.Host().Plugins().IsLoaded(order[i]) && Random().Chance(0.5)) continue;
            Line("plugin load " + order[i]);
        }
        // Whether or not a load was skipped above, the full set has to be there before any step is
        // taken.
        run_.CheckLoaded(options_.plugins);
        if (!run_.Ok()) return;
        // Read again only while the list is empty; the driving lines, in contrast, are asked for
        // in each cycle.
        if (cvars_.empty()) cvars_ = run_.Cvars();
        drivers_ = run_.Drivers();
        // Two to eight steps.
        const std::uint64_t actions = 2 + Random().Below(7);
        for (std::uint64_t i = 0; i < actions && run_.Ok(); ++i) TakeStep();

        // Shuffled anew, so the unloading order does not depend on the loading order.
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[Random().Below(i)]);
        for (const std::string& name : order) {
            Line("plugin unload " + name);
            // A frame or two between unloads lets the plug-ins that remain run without the one
            // just gone.
            Advance(1 + Random().Below(2), 0);
        }
        // Plug-ins that the options do not name but others loaded. The list is taken first, as
        // unloading changes what the host holds, and is gone through backwards.
        const std::vector<std::string> left = run_.Host().Plugins().LoadedPlugins();
        for (auto name = left.rbegin(); name != left.rend(); ++name) Line("plugin unload " + *name);
        // A frame with nothing loaded, so that Advance can catch output from something left
        // behind.
        Advance(1, 0);
        if (run_.Ok() && !run_.Host().Plugins().LoadedPlugins().empty())
            run_.Fail("a plug-in is still loaded after all were unloaded");
    }

    void TakeStep();

    std::string AnyCommand() {
        // Asked afresh each time, because the commands change as plug-ins come and go.
        const std::vector<std::string> commands = run_.Host().Plugins().NotifierNames();
        return commands.empty() ? std::string() : commands[Random().Below(commands.size())];
    }

    void Command(const std::string& line) {
        ++report_.commands;
        Line(line);
    }

    void Line(const std::string& line) {
        // After a failure nothing more runs and no new step begins, so callers need not check in
        // between and the place reported stays that of the failing step.
        if (!run_.Ok()) return;
        Begin(line);
        run_.Line(line);
        CheckHeld();
    }

    void Advance(std::uint64_t frames, std::uint64_t ticks) {
        if (!run_.Ok()) return;
        // Callers pass either frames or ticks, with the other zero; the step's text names the one
        // that is not.
        Begin(frames ? "frames " + std::to_string(frames) : "ticks " + std::to_string(ticks));
        // Noted before time passes. With nothing loaded no plug-in should write, so any growth in
        // the log counts as a failure.
        const bool none = run_.Host().Plugins().LoadedPlugins().empty();
        const std::uint64_t logBefore = run_.Watch().LogLines();
        run_.Ticks(ticks);
        run_.Frames(frames);
        if (none && run_.Watch().LogLines() != logBefore) {
            run_.Fail("a plug-in wrote to the console while time passed with none loaded:\n" + run_.Watch().Recent());
        }
        CheckHeld();
    }

    // Runs before the step itself, so a failure inside it already carries the right cycle and
    // step. The text also goes into the digest, by which two runs can be compared for having taken
    // the same steps.
    void Begin(std::string step) {
        ++step_;
        ++report_.steps;
        report_.digest = Digest(report_.digest, step);
        run_.SetWhere("cycle " + std::to_string(cycle_) + ", step " + std::to_string(step_) + " (" + step + ")");
    }

    // [SECTION] Checks

    // Nothing thrown; with no plug-in loaded nothing held; a set of plug-ins holds the same cvars,
    // bindings and commands whenever it is loaded.
    void CheckHeld() {
        // Faults come first: after one, the counts below would only add a second failure to the
        // real one.
        run_.CheckFaults();
        if (!run_.Ok()) return;
        const std::vector<std::string> loaded = LoadedSet(run_.Host());
        const Footprint held = run_.Held();
        if (loaded.empty()) {
            if (!held.Empty()) run_.Fail(held.Describe() + " are left with no plug-in loaded");
            return;
        }
        // Drawables and hooks are left out, as their number may differ between two loads without
        // anything being wrong.
        const Lasting lasting{held.cvars, held.bindings, held.commands};
        // emplace keeps an entry that is already there, so `known` is what this set held when
        // first seen and `first` is true only that time. A set that held 3 cvars then and holds 4
        // now fails, even many cycles later.
        const auto [known, first] = lasting_.emplace(loaded, lasting);
        if (!first && known->second != lasting) {
            run_.Fail(JoinNames(loaded) + " hold " + lasting.Describe() + ", and held " + known->second.Describe() +
                      " when loaded before");
        }
    }

    const StressOptions& options_;
    StressReport& report_;
    CheckedHost run_;
    std::vector<CvarBounds> cvars_;  // learnt at the first load
    std::vector<Driver> drivers_;    // learnt at each load
    // Kept for the whole run, keyed by the loaded set, so that a later cycle is measured against
    // an earlier one.
    std::map<std::vector<std::string>, Lasting> lasting_;
    std::uint64_t cycle_ = 0;
    std::uint64_t step_ = 0;
};

// The steps a cycle draws from, by weight.
struct StepKind {
    const char* name;
    std::uint64_t weight;
    // A pointer to the member that takes the step, so a new kind needs only a method and a row
    // below.
    void (StressRun::*take)();
};

// The weights add up to 100, so each reads as a percentage. Their order matters too: moving a row
// makes the same seed take other steps.
constexpr StepKind kSteps[] = {
    {"a command with a number", 20, &StressRun::CommandWithNumber},
    {"a command with odd words", 8, &StressRun::CommandWithOddWords},
    {"a command alone", 6, &StressRun::CommandAlone},
    {"frames", 14, &StressRun::LetFramesPass},
    {"ticks", 10, &StressRun::LetTicksPass},
    {"a cvar set", 27, &StressRun::SetCvar},
    {"a button of a settings page", 5, &StressRun::PressButton},
    {"a change of the game scene", 5, &StressRun::ChangeScene},
    {"one plug-in unloaded or loaded", 5, &StressRun::UnloadOrLoadOne},
};

constexpr std::uint64_t TotalWeight() {
    std::uint64_t total = 0;
    for (const StepKind& kind : kSteps) total += kind.weight;
    return total;
}

// Walks the table, taking each weight off the draw until it falls within a row: 30 becomes 10
// after the first row and 2 after the second, which is below 6, so a command runs alone. Defined
// down here because it needs kSteps, which in turn needs the class.
void StressRun::TakeStep() {
    std::uint64_t pick = Random().Below(TotalWeight());
    for (const StepKind& kind : kSteps) {
        if (pick < kind.weight) {
            (this->*kind.take)();
            return;
        }
        pick -= kind.weight;
    }
}

// [SECTION] The report

std::string Hex(std::uint64_t value) {
    // Sixteen digits, padded with zeros, and the end mark fit in 24.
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
    {
        // The report is filled by the time Run returns; the block then ends the host, so the time
        // includes unloading.
        StressRun run(options, report);
        run.Run();
    }  // the host unloads whatever a failure left loaded
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!out) return report;
    char timing[96];
    // When the first cycle fails no cycle has counted, and the average is given as 0 instead of
    // dividing by zero.
    std::snprintf(timing, sizeof timing, "%.1f s (%.2f ms a cycle)", report.seconds,
                  report.cycles ? 1000.0 * report.seconds / static_cast<double>(report.cycles) : 0.0);
    *out << "stress: " << report.cycles << " cycles in " << timing << ": " << report.loads << " loads, "
         << report.commands << " command lines, " << report.cvarSets << " cvar sets, " << report.frames << " frames, "
         << report.ticks << " ticks, " << report.steps << " steps, digest " << Hex(report.digest) << "\n";
    // On failure the replay line asks for one cycle more than were completed, which runs just as
    // far as the failing one with the same seed.
    if (report.outcome) {
        *out << "stress: ok" << std::endl;
    } else {
        *out << "stress: FAILED in " << report.outcome.Error() << "\n"
             << "stress: the last lines the host printed:\n"
             << report.recent << "stress: replay with --stress " << report.cycles + 1 << " --seed " << options.seed
             << std::endl;
    }
    return report;
}

}  // namespace trendora::validate
