// Where the host's lines go: the plug-ins' log and the answers to commands, and the host's own
// notices, each line to a sink the program chooses (the terminal, the live view's console, a test).
#pragma once

#include <functional>
#include <string_view>

namespace trendora::host {

enum class Stream {
    Log,     // plug-in log lines and answers to typed commands: standard output
    Notice,  // the host's own notices and errors: standard error
};

using OutputSink = std::function<void(Stream stream, std::string_view line)>;
// Told true when a line given to HostConsole::Execute starts to run (or the part its `sleep` held), false
// when it is done: what prints between is that line's answer. Not told about nested lines.
using AnswerSink = std::function<void(bool answering)>;

// Writes Log lines to standard output and Notice lines to standard error.
void PrintToStandardStreams(Stream stream, std::string_view line);

}  // namespace trendora::host
