#include "console.h"

#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace trendora::app {
namespace {

namespace fs = std::filesystem;
using host::Stream;

// Readline is one per process and calls back plain functions with no room for a pointer of ours:
// this is the console it calls back into (the state itself is the console's).
TerminalConsole* current = nullptr;

std::FILE* StreamFile(Stream stream) { return stream == Stream::Log ? stdout : stderr; }

bool IsTerminal(std::FILE* file) { return ::isatty(::fileno(file)) == 1; }

char* Copy(std::string_view text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

}  // namespace

// Readline's matches for the word before the cursor: [0] what replaces the word (the candidates'
// common start, never shorter than what was typed), then every candidate. Never file names.
char** TerminalConsole::CompleteWord(const char* text, int, int) {
    rl_attempted_completion_over = 1;
    if (!current || !current->input_) return nullptr;
    std::vector<std::string> words;
    try {
        words =
            current->input_->Console().Complete(std::string_view(rl_line_buffer, static_cast<std::size_t>(rl_point)));
    } catch (...) {
        return nullptr;
    }
    if (words.empty()) return nullptr;
    // The host quotes a word that needs it. Inside a quote already typed, the word goes in bare
    // and readline closes the quote.
    if (rl_completion_quote_character == '"') {
        for (std::string& word : words) {
            if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
        }
    }
    std::string common = words.front();
    for (const std::string& word : words) {
        const auto mismatch = std::mismatch(common.begin(), common.end(), word.begin(), word.end());
        common.erase(mismatch.first, common.end());
    }
    if (common.size() < std::strlen(text)) common = text;
    auto** matches = static_cast<char**>(std::calloc(words.size() + 2, sizeof(char*)));
    if (!matches) return nullptr;
    matches[0] = Copy(words.size() == 1 ? words.front() : common);
    if (words.size() > 1) {
        for (std::size_t i = 0; i < words.size(); ++i) matches[i + 1] = Copy(words[i]);
    }
    return matches;
}

void TerminalConsole::OnLine(char* typed) {
    if (!typed) {                      // Ctrl-D on an empty line
        rl_callback_handler_remove();  // no prompt again
        if (current && current->loop_) current->loop_->Stop();
        return;
    }
    const std::string line(typed);
    std::free(typed);
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    const HIST_ENTRY* last = history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
    if (!last || line != last->line) add_history(line.c_str());
    if (!current) return;
    current->promptShown_ = false;  // what the line prints goes below it
    if (current->input_) current->input_->Hand(line, support::LineOrigin::Typed);
    current->promptShown_ = true;
}

namespace {

// Ctrl-C at the prompt: the line is dropped and a fresh prompt shown, as a shell does.
void ClearLine() {
    rl_free_line_state();
    rl_callback_sigcleanup();
    rl_replace_line("", 0);
    rl_point = rl_end = rl_mark = 0;
    history_set_pos(history_length);
    std::fputs("^C\n", rl_outstream);
    std::fflush(rl_outstream);
    rl_on_new_line();
    rl_redisplay();
}

}  // namespace

bool StandardInputIsForegroundTerminal() {
    return ::isatty(STDIN_FILENO) == 1 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

TerminalConsole::TerminalConsole(fs::path historyFile)
    : historyFile_(std::move(historyFile)),
      collapse_([this](Stream stream, std::string_view line) { Print(stream, line); }) {
    current = this;
}

TerminalConsole::~TerminalConsole() {
    loop_ = nullptr;  // gone before the console
    Stop();
    collapse_.Flush();
    if (current == this) current = nullptr;
}

host::OutputSink TerminalConsole::Output() {
    return [this](Stream stream, std::string_view line) {
        if (IsTerminal(StreamFile(stream))) {
            collapse_.Add(stream, line);  // where a person reads it
        } else {
            Print(stream, line);  // a file or a pipe gets every line exactly
        }
    };
}

host::AnswerSink TerminalConsole::Answers() {
    return [this](bool answering) {
        if (answering) {
            collapse_.BeginAnswer();
        } else {
            collapse_.EndAnswer();
        }
    };
}

void TerminalConsole::Print(Stream stream, std::string_view line) {
    std::FILE* out = StreamFile(stream);
    const bool abovePrompt = promptShown_ && IsTerminal(out);
    if (abovePrompt) {
        std::fputs("\r\033[K", rl_outstream);
        std::fflush(rl_outstream);
    }
    host::PrintToStandardStreams(stream, line);
    if (abovePrompt) rl_forced_update_display();
}

void TerminalConsole::Start(support::LineInput& input, support::RealTimeLoop& loop) {
    host::HostConsole& console = input.Console();
    input_ = &input;
    loop_ = &loop;
    rl_readline_name = "trendora-host";
    rl_catch_signals = 0;  // SIGINT is the loop's: at the prompt it clears the line
    rl_change_environment = 0;
    rl_outstream = IsTerminal(stdout) || !IsTerminal(stderr) ? stdout : stderr;
    static char wordBreaks[] = " \t;";
    static char quotes[] = "\"";
    rl_basic_word_break_characters = wordBreaks;
    rl_completer_word_break_characters = wordBreaks;
    rl_completer_quote_characters = quotes;
    rl_ignore_completion_duplicates = 0;  // the host's candidates are unique, and their order kept
    rl_attempted_completion_function = CompleteWord;
    using_history();
    stifle_history(1000);
    read_history(historyFile_.c_str());  // none yet: an empty history
    console.AddCommand("clear", "clear: clears the terminal's screen (as Ctrl-L does)", [](const host::Command&) {
        if (IsTerminal(rl_outstream)) {
            std::fputs("\033[H\033[2J", rl_outstream);
            std::fflush(rl_outstream);
        }
        return true;
    });
    loop.OnTurn([this] { collapse_.Tick(); });
    loop.OnInterrupt(ClearLine);
    loop.Watch(STDIN_FILENO, [] { rl_callback_read_char(); });
    rl_callback_handler_install("> ", OnLine);
    promptShown_ = true;
    started_ = true;
}

void TerminalConsole::Stop() {
    if (!started_) return;
    started_ = false;
    promptShown_ = false;
    rl_callback_handler_remove();
    // The prompt left standing (after Ctrl-D, or redrawn after `quit`) is taken away.
    std::fputs(IsTerminal(rl_outstream) ? "\r\033[K" : "\n", rl_outstream);
    std::fflush(rl_outstream);
    if (loop_) loop_->StopWatching(STDIN_FILENO);
    input_ = nullptr;
    loop_ = nullptr;
    // Kept whole or not at all: written beside, then renamed over the old one.
    std::error_code error;
    fs::create_directories(historyFile_.parent_path(), error);
    const fs::path temporary = historyFile_.string() + ".tmp";
    int written = error ? error.value() : write_history(temporary.c_str());
    if (written == 0 && std::rename(temporary.c_str(), historyFile_.c_str()) != 0) written = errno;
    if (written != 0) {
        std::remove(temporary.c_str());
        Print(Stream::Notice, "history: cannot write " + historyFile_.string() + ": " + std::strerror(written));
    }
}

}  // namespace trendora::app
