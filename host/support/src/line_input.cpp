/*
 * Takes each line through a fixed order of echo, reload for scripts, then execution, so a line
 * shows before its output.
 */
#include "trendora/support/line_input.h"

#include <string>
#include <utility>

namespace trendora::support {

void LineInput::ShowIn(Echo pageLog, host::OutputSink terminal) {
    pageLog_ = std::move(pageLog);
    terminal_ = std::move(terminal);
}

bool LineInput::Hand(std::string_view line, LineOrigin origin) {
    if (origin != LineOrigin::PageControl && pageLog_) pageLog_(line);
    if (origin == LineOrigin::Page && terminal_) terminal_(host::Stream::Notice, "page> " + std::string(line));
    if (origin == LineOrigin::Script && reload_) reload_->ReloadChanged();
    console_.Execute(line, origin == LineOrigin::Script ? host::LineSource::Script : host::LineSource::Console);
    // Asked whatever the origin: a typed line also gets false once a script's command has failed.
    return !StrictFailed();
}

}  // namespace trendora::support
