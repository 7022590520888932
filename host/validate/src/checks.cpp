// The table of checks, how much each does at a strictness, what they share, and the memory group.
#include "checks.h"

#include <iterator>

#include "trendora/validate/memory.h"
#include "trendora/validate/soak.h"

namespace trendora::validate {

// Amounts grow linearly with the strictness: at 5 that is 50 reloads, 500 stress cycles, 13 values
// per cvar and 1,500 frames a phase, 25 simulated seconds. Only the lower end is clamped here.
Amounts AmountsFor(int strictness) {
    // The clamp comes before the cast: a negative strictness turned unsigned would be a huge
    // number.
    const auto s = static_cast<std::uint64_t>(strictness < 1 ? 1 : strictness);
    Amounts amount;
    amount.reloads = 10 * s;
    amount.stressCycles = 100 * s;
    amount.valuesPerCvar = 3 + 2 * s;
    amount.randomValues = 200 * s;
    amount.linesPerCommand = 50 * s;
    amount.firesPerEvent = 50 * s;
    amount.framesPerPhase = 300 * s;  // 5 simulated seconds a step
    amount.soakSeconds = kSoakMinimumSeconds + 360 * s;
    return amount;
}

namespace {

// Rows run in this order, so a check named in `needs` must stand above the row that names it, as
// library.record does for library.create. library.load has `loads` false, so a plug-in that does
// not load does not get this check skipped.
constexpr Check kChecks[] = {
    {"library", "library.record", nullptr, false, &CheckRecord},
    {"library", "library.create", "library.record", false, &CheckCreate},
    {"library", "library.load", nullptr, false, &CheckLoad},
    {"library", "library.reload", nullptr, true, &CheckReload},
    {"library", "library.stress", nullptr, true, &CheckStress},
    {"registrations", "registrations.cvars", nullptr, true, &CheckCvars},
    {"registrations", "registrations.commands", nullptr, true, &CheckCommands},
    {"registrations", "registrations.hooks", nullptr, true, &CheckHooks},
    {"drawing", "drawing.simulated", nullptr, true, &CheckSimulatedDrawing},
    {"drawing", "drawing.match", nullptr, true, &CheckMatchDrawing},
    {"drawing", "drawing.page", nullptr, true, &CheckPages},
    {"memory", "memory.soak", nullptr, true, &CheckSoak},
};

}  // namespace

std::span<const Check> Checks() { return kChecks; }

// [SECTION] What the checks share

bool SetUp(CheckedHost& run, const CheckContext& context) {
    // Line's answer is not used: whether the plug-in is loaded decides, and that is asked only
    // after Settle has let commands held by `sleep` run.
    run.Line("plugin load " + context.plugin);
    run.Settle();
    if (!run.Host().Plugins().IsLoaded(context.plugin)) {
        // Fail keeps the first failure, so one already noted during the load stands instead of
        // this text.
        run.Fail("it does not load: " + run.Watch().LastLine());
        return false;
    }
    run.Watch().ForgetFaults();
    return true;
}

CheckResult Finish(const CheckedHost& run, std::string passed) {
    return run.Ok() ? CheckResult::Pass(std::move(passed)) : CheckResult::Fail(run.Failure());
}

// [SECTION] memory.soak

CheckResult CheckSoak(const CheckContext& context) {
    SoakOptions options;
    options.home = context.home;
    options.plugins = {context.plugin};
    options.seconds = context.Amount().soakSeconds;
    options.seed = context.seed;
    options.opening.clear();  // the lines that drive it, in turn
    options.beat = context.beat;
    options.forward = context.forward;
    const SoakReport report = RunSoak(options);
    // The cast cuts the fraction off, so 0.9 bytes a frame is shown as 0.
    const std::string kept = FormatBytes(static_cast<std::int64_t>(report.keptPerFrame));
    // The growth is added only when frames kept memory and the soak's own error does not already
    // speak of it. That test searches for "the heap grew", so it depends on the wording of that
    // error.
    if (!report.outcome) {
        // Cut short, by a memory limit for one: how fast the heap grew until then names a leak.
        const bool grew =
            report.keptPerFrame > 0.0 && report.outcome.Error().find("the heap grew") == std::string::npos;
        return CheckResult::Fail(report.outcome.Error() +
                                 (grew ? "; until then the heap grew by " +
                                             FormatBytes(static_cast<std::int64_t>(report.growthPerMinute)) +
                                             " a simulated minute, a frame keeps " + kept
                                       : std::string()));
    }
    return CheckResult::Pass(std::to_string(options.seconds) + " s simulated in two passes of the same steps: heap " +
                             FormatBytes(report.end.heapBytes - report.warm.heapBytes, true) +
                             " in the second (allowed " + FormatBytes(options.heapMargin) + "), a frame keeps " + kept +
                             ", peak " + FormatBytes(report.peak.heapBytes));
}

}  // namespace trendora::validate
