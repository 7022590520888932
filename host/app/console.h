// The interactive console of trendora-host on GNU readline: a prompt with line editing, history
// kept in HOME/cfg/history, Tab completion of the host's names, and the host's output printed
// above the prompt while frames advance in the real-time loop.
// - One TerminalConsole at a time (readline is one per process; the newest one made drives it).
//   Create it before the Host and give Output() to HostOptions::output, so lines printed while the
//   host goes still find it.
// - Lines go to a stream that is a terminal with repeats collapsed; to a file or a pipe unchanged.
// - At the prompt Ctrl-C clears the line; Ctrl-D on an empty line leaves the loop.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "trendora/host/host_console.h"
#include "trendora/support/line_input.h"
#include "trendora/support/real_time.h"
#include "trendora/support/repeat_collapse.h"

namespace trendora::app {

class TerminalConsole {
public:
    explicit TerminalConsole(std::filesystem::path historyFile);
    ~TerminalConsole();
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    // The host's output sink: above the prompt while it is up.
    host::OutputSink Output();
    // The host's answer sink: a line's answer is shown whole, never folded as a repeat.
    host::AnswerSink Answers();
    // Shows the prompt and reads typed lines while `loop` runs: each is handed to `input`.
    void Start(support::LineInput& input, support::RealTimeLoop& loop);
    // Takes the prompt away and keeps the history; called by the destructor too.
    void Stop();

private:
    // What readline calls back.
    static char** CompleteWord(const char* text, int start, int end);
    static void OnLine(char* typed);

    void Print(host::Stream stream, std::string_view line);

    std::filesystem::path historyFile_;
    support::RepeatCollapse collapse_;
    support::LineInput* input_ = nullptr;
    support::RealTimeLoop* loop_ = nullptr;
    bool promptShown_ = false;
    bool started_ = false;
};

// True when standard input is a terminal this process may read: a job in the background that
// reads its terminal is stopped by the system, so it leaves the terminal alone.
bool StandardInputIsForegroundTerminal();

}  // namespace trendora::app
