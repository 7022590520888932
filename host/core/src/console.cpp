/*
 * Splits a typed line into commands and words, and joins words back into a line. ScanCommandLine
 * leaves the last word open in its result, which lets completion treat it as still being typed.
 * ParseCommandLine builds on it, closes that word and drops empty commands. JoinCommand works the
 * other way and adds quotes where the scan would split or lose a word.
 */
#include "trendora/host/console.h"

#include <cctype>
#include <utility>

namespace trendora::host {

ScannedLine ScanCommandLine(std::string_view line) {
    ScannedLine scanned;
    bool quoted = false;
    // inWord decides, not the word's length, so a typed "" is still pushed as an empty word.
    auto endWord = [&] {
        if (scanned.inWord) scanned.words.push_back(std::move(scanned.word));
        scanned.word.clear();
        scanned.inWord = false;
    };
    // Quotes inside a word do not start another: ab"c d" is the one word abc d, and wordStart
    // stays at the a.
    auto startWord = [&](std::size_t at) {
        if (!scanned.inWord) scanned.wordStart = at;
        scanned.inWord = true;
    };
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else {
                scanned.word.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
            startWord(at);  // "" is an empty word
        } else if (c == ';') {
            // The word before the semicolon must be closed first, or it would land in the next
            // command.
            endWord();
            scanned.commands.push_back(std::exchange(scanned.words, {}));
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            endWord();
        } else {
            startWord(at);
            scanned.word.push_back(c);
        }
    }
    // An unclosed quote runs to the end of the line.
    if (!scanned.inWord) scanned.wordStart = line.size();
    return scanned;
}

std::vector<Command> ParseCommandLine(std::string_view line) {
    ScannedLine scanned = ScanCommandLine(line);
    if (scanned.inWord) scanned.words.push_back(std::move(scanned.word));
    scanned.commands.push_back(std::move(scanned.words));
    // The line a;;b leaves an empty command in the middle, and a blank line leaves one alone.
    std::erase_if(scanned.commands, [](const Command& command) { return command.empty(); });
    return std::move(scanned.commands);
}

std::string JoinCommand(const Command& command) {
    std::string text;
    for (const std::string& word : command) {
        if (!text.empty()) text.push_back(' ');
        // An empty word left bare would vanish when the line is scanned again.
        bool plain = !word.empty();
        for (char c : word) {
            if (c == ';' || c == '"' || std::isspace(static_cast<unsigned char>(c))) plain = false;
        }
        if (plain) {
            text += word;
        } else {
            text.push_back('"');
            for (char c : word) {
                if (c != '"') text.push_back(c);  // the language has no escape for a quote
            }
            text.push_back('"');
        }
    }
    return text;
}

}  // namespace trendora::host
