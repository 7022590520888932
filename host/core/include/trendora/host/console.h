// The console command language: a line holds commands separated by ';', a command holds words
// separated by white space, and double quotes group words (a ';' inside quotes is text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trendora::host {

using Command = std::vector<std::string>;  // words, command name first; never empty

// Where a console line comes from. A line run while a script's command runs (an exec file, a
// settings button, a plug-in's line sent from its command) and the rest a script's `sleep` holds
// are the script's too.
enum class LineSource {
    Console,  // typed at a prompt or in the live view, or sent by a plug-in
    Script,   // --exec, piped input: what --strict watches
};

std::vector<Command> ParseCommandLine(std::string_view line);

// A line read as far as it goes, as while it is typed: the commands ended by ';', the words the
// command after them has so far, and the word it ends in (the text of a word still open, without
// quotes; empty after white space or ';').
struct ScannedLine {
    std::vector<Command> commands;  // may hold empty commands (";;")
    Command words;                  // the last command's words before `word`
    std::string word;
    bool inWord = false;        // the line ends inside a word ("" counts: a word of its own)
    std::size_t wordStart = 0;  // where `word` starts in the line (its opening quote); the end when none
};
ScannedLine ScanCommandLine(std::string_view line);

// The text of a command as it would be typed again (words quoted where they need it).
std::string JoinCommand(const Command& command);

}  // namespace trendora::host
