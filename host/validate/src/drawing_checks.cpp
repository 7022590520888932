// The drawing group: frames for a simulated session and for the recorded match, idle after
// loading and then after each line that drives the plug-in (a button of its settings pages, or
// else a command), each frame's calls sane and its time against a 60-fps budget; and the settings
// pages it writes, parsed, every cvar they name registered and every button's line run.
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "checks.h"
#include "trendora/host/console.h"
#include "trendora/host/settings_pages.h"
#include "trendora/sim/telemetry.h"
#include "trendora/validate/memory.h"

namespace trendora::validate {
namespace {

constexpr double kFrameBudget = 1000.0 / 60.0;    // ms
constexpr unsigned kMostFrames = 99;              // the percentage of frames that must keep to the budget
constexpr double kLongestFrame = 1000.0;          // ms: no frame may take longer, at any strictness
constexpr std::uint32_t kReadingAllowance = 300;  // s, for reading a recording

std::string Milliseconds(double value) {
    char text[32];
    if (value >= 1000.0) {
        std::snprintf(text, sizeof text, "%.2f s", value / 1000.0);
    } else {
        std::snprintf(text, sizeof text, value < 10.0 ? "%.2f ms" : "%.1f ms", value);
    }
    return text;
}

// "a frame took 40.2 ms of wall time but 0.10 ms of CPU: it waits", or "... 30.1 ms of CPU time".
std::string DescribeSlowest(const CheckedHost::SlowFrame& frame) {
    if (frame.waited && frame.wall > 2.0 * frame.cpu) {
        return "a frame took " + Milliseconds(frame.wall) + " of wall time but " + Milliseconds(frame.cpu) +
               " of CPU: it waits";
    }
    return "a frame took " + Milliseconds(frame.waited ? frame.wall : frame.cpu) + " of CPU time";
}

// What the phases drew, and the slowest of them.
struct Drawn {
    std::uint64_t frames = 0;
    std::uint64_t withCalls = 0;
    std::vector<std::string> drivers;  // "button", "command": each phase after the idle one
    std::string slowestPhase;
    double slowestQuantile = 0.0;  // its share kMostFrames keeps within
    double slowestFrame = 0.0;
};

// Frames idle after loading, then after each line that drives the plug-in: each frame sane (the
// checked host sees to that), nothing thrown while they draw, and most keep to the budget (under
// the sanitizers, times are not judged).
Drawn DrawPhases(CheckedHost& run, const CheckContext& context) {
    Drawn drawn;
    const std::vector<Driver> drivers = run.Drivers();
    const std::uint64_t frames = context.Amount().framesPerPhase;
    for (std::size_t phase = 0; phase <= drivers.size() && run.Ok(); ++phase) {
        const Driver* driver = phase == 0 ? nullptr : &drivers[phase - 1];
        run.Drive(driver);
        const std::string name = driver ? "after the " + driver->what : "idle after loading";
        if (driver) drawn.drivers.push_back(driver->what.substr(0, driver->what.find(' ')));
        run.SetWhere(name);
        run.ResetTimes();
        for (std::uint64_t count = 0; count < frames && run.Ok(); ++count) {
            run.Frames(1);
            ++drawn.frames;
            if (!run.Host().Outputs().LastFrame().calls.empty()) ++drawn.withCalls;
            run.CheckFaults();
        }
        const double quantile = run.Times().Quantile(kMostFrames);
        if (quantile >= drawn.slowestQuantile) {
            drawn.slowestQuantile = quantile;
            drawn.slowestPhase = name;
        }
        drawn.slowestFrame = std::max(drawn.slowestFrame, run.Times().Slowest());
        const CheckedHost::SlowFrame& slowest = run.Slowest();
        const double waiting = run.WaitingTimes().Quantile(kMostFrames);
        if (run.Ok() && std::max(slowest.cpu, slowest.waited ? slowest.wall : 0.0) > kLongestFrame) {
            run.Fail(DescribeSlowest(slowest) + "; no frame may take over " + Milliseconds(kLongestFrame));
        } else if (run.Ok() && quantile > kFrameBudget && !UnderSanitizer()) {
            run.Fail("frames take longer than the 60-fps budget of " + Milliseconds(kFrameBudget) +
                     " of CPU time: 99% within " + Milliseconds(quantile) + ", the slowest " +
                     Milliseconds(run.Times().Slowest()));
        } else if (run.Ok() && waiting > kFrameBudget && !UnderSanitizer()) {
            run.Fail("frames take longer than the 60-fps budget of " + Milliseconds(kFrameBudget) +
                     " of wall time: 99% within " + Milliseconds(waiting) + "; " + DescribeSlowest(slowest));
        }
    }
    run.SetWhere({});
    return drawn;
}

std::string Describe(const Drawn& drawn) {
    std::string phases = "idle";
    if (!drawn.drivers.empty()) {
        const std::string& kind = drawn.drivers.front();
        phases +=
            ", then " + std::to_string(drawn.drivers.size()) + " " + kind + (drawn.drivers.size() == 1 ? "" : "s");
    }
    return std::to_string(drawn.frames) + " frames (" + phases + "), " + std::to_string(drawn.withCalls) +
           " drew; 99% within " + Milliseconds(drawn.slowestQuantile) + ", slowest " +
           Milliseconds(drawn.slowestFrame) + (UnderSanitizer() ? " (not judged under the sanitizers)" : "");
}

}  // namespace

// [SECTION] drawing.simulated

CheckResult CheckSimulatedDrawing(const CheckContext& context) {
    CheckedHost run(context.HostOptions());
    if (!SetUp(run, context)) return Finish(run, {});
    const Drawn drawn = DrawPhases(run, context);
    return Finish(run, Describe(drawn));
}

// [SECTION] drawing.match

CheckResult CheckMatchDrawing(const CheckContext& context) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(context.matchFile, error)) {
        return CheckResult::Skip("no recorded match at " + context.matchFile.string());
    }
    CheckedHost run(context.HostOptions());
    if (!SetUp(run, context)) return Finish(run, {});
    run.Step("read the recorded match", kReadingAllowance);
    sim::TelemetryParse parsed = sim::ReadTelemetry(context.matchFile);
    if (!parsed) {
        return CheckResult::Skip("the recorded match cannot be read: " +
                                 sim::DescribeError(context.matchFile, parsed.Error()));
    }
    const std::optional<double> lively = sim::LivelyMoment(*parsed, 0);
    run.Session().Play(std::move(*parsed), 0);
    if (lively) run.Session().Seek(*lively);
    const Drawn drawn = DrawPhases(run, context);
    return Finish(run, context.matchFile.filename().string() + " from " +
                           sim::FormatRecordingTime(lively.value_or(0.0)) + ": " + Describe(drawn));
}

// [SECTION] drawing.page

CheckResult CheckPages(const CheckContext& context) {
    CheckedHost run(context.HostOptions());
    if (!SetUp(run, context)) return Finish(run, {});
    std::vector<host::PageProblem> problems;
    const std::vector<host::SettingsPage> pages =
        host::ReadSettingsFolder(context.home / "plugins" / "settings", problems);
    if (pages.empty() && problems.empty()) return CheckResult::Skip("writes no settings page");
    for (const host::SettingsPage& page : pages) {
        host::CheckNamedCvars(
            page, [&run](std::string_view name) { return run.Host().Cvars().Find(name) != nullptr; }, problems);
    }
    std::vector<std::string> wrong;
    for (const host::PageProblem& problem : problems) {
        wrong.push_back(problem.file + ":" + std::to_string(problem.line) + ": " + problem.message);
    }
    std::size_t widgets = 0;
    std::size_t buttons = 0;
    for (const host::SettingsPage& page : pages) {
        for (const host::Widget& widget : page.widgets) {
            const std::string at = page.file + ":" + std::to_string(widget.line) + ": ";
            ++widgets;
            if (widget.code != host::kButton) continue;
            ++buttons;
            const std::uint64_t failedBefore = run.Host().Console().FailedCommands();
            run.Line(host::JoinCommand({"settings_press", page.title, widget.fields[0]}));
            run.Settle();
            run.Watch().ForgetFaults();  // what the line threw is for the commands check
            if (run.Host().Console().FailedCommands() != failedBefore) {
                wrong.push_back(at + "the button \"" + widget.fields[0] +
                                "\" runs a line that fails: " + run.Watch().LastLine());
            }
        }
    }
    if (!wrong.empty() && run.Ok()) {
        std::string text = wrong.front();
        for (std::size_t index = 1; index < wrong.size(); ++index) text += "\n" + wrong[index];
        run.Fail(text);
    }
    std::string titles;
    for (const host::SettingsPage& page : pages) titles += (titles.empty() ? "\"" : ", \"") + page.title + "\"";
    return Finish(run,
                  std::to_string(pages.size()) + (pages.size() == 1 ? " page (" : " pages (") + titles + "), " +
                      std::to_string(widgets) + " widgets: every cvar named is registered" +
                      (buttons == 0 ? std::string() : ", every button's line runs (" + std::to_string(buttons) + ")"));
}

}  // namespace trendora::validate
