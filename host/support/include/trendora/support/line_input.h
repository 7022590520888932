// Console lines as they come into a run, from wherever they come: typed at the prompt, read from a
// script (--exec, standard input), sent from the live view's page. Each source hands its line here
// with where it came from; here it is shown where that source's lines are shown, plug-ins changed
// on disk are reloaded first where a script runs without frames, and the line runs on the console
// as its source's.
// - Lines typed at the prompt and read from a script show in the page's log once a page is there;
//   lines from the page show there too, and on the terminal as "page> LINE".
// - --strict: a run ends as soon as a command of a script's line fails (StrictFailed), the parts
//   of the line that `sleep` holds included; lines typed or sent from the page never end it.
// - One thread: the host's.
#pragma once

#include <functional>
#include <string_view>

#include "trendora/host/host_console.h"
#include "trendora/host/host_plugins.h"
#include "trendora/host/output.h"

namespace trendora::support {

enum class LineOrigin {
    Typed,        // at the prompt
    Script,       // --exec, standard input
    Page,         // the page's console
    PageControl,  // a button or field of the page, sent as a command: shown nowhere
};

class LineInput {
public:
    using Echo = std::function<void(std::string_view line)>;

    explicit LineInput(host::HostConsole& console, bool strict = false) : console_(console), strict_(strict) {}

    // Where a page shows the lines given (its log), and where the page's own lines show besides
    // (the terminal's sink): set when the page starts, so lines run before it are not shown there.
    void ShowIn(Echo pageLog, host::OutputSink terminal);
    // Script lines first reload the plug-ins whose library changed (where no frames run between them).
    void ReloadBeforeScriptLines(host::HostPlugins& plugins) { reload_ = &plugins; }

    // Shows and runs `line`; false when the run is to end as --strict says.
    bool Hand(std::string_view line, LineOrigin origin);
    // A command of a script failed under --strict (a held one included).
    bool StrictFailed() const { return strict_ && console_.FailedScriptCommands() > 0; }

    host::HostConsole& Console() const { return console_; }

private:
    host::HostConsole& console_;
    const bool strict_;
    host::HostPlugins* reload_ = nullptr;
    Echo pageLog_;
    host::OutputSink terminal_;
};

}  // namespace trendora::support
