/*
 * Splits console lines into commands and words, and joins a command back into text. The parser
 * walks the line once, with inWord and quoted as its state; JoinCommand adds quotes by the same
 * separator rules, so its text parses into the same words unless one held a quote.
 */
#include "trendora/host/console.h"

#include <cctype>

namespace trendora::host {

std::vector<Command> ParseCommandLine(std::string_view line) {
    std::vector<Command> commands;
    Command current;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    auto endWord = [&] {
        // Testing inWord rather than the text keeps an empty quoted word.
        if (inWord) current.push_back(std::move(word));
        word.clear();
        inWord = false;
    };
    auto endCommand = [&] {
        endWord();
        // Commands without words are dropped, so ";;" yields nothing.
        if (!current.empty()) commands.push_back(std::move(current));
        current.clear();
    };
    for (char c : line) {
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else {
                word.push_back(c);
            }
        } else if (c == '"') {
            // Quotes may open inside a word: a"b c"d is the single word ab cd.
            quoted = true;
            inWord = true;  // "" is an empty word
        } else if (c == ';') {
            endCommand();
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            endWord();
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    endCommand();  // an unclosed quote runs to the end of the line
    return commands;
}

std::string JoinCommand(const Command& command) {
    std::string text;
    for (const std::string& word : command) {
        if (!text.empty()) text.push_back(' ');
        // An empty word needs quotes, or it would vanish when parsed.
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
