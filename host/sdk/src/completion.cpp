// Completion of console lines, for the terminal and the live view alike.
#include <algorithm>
#include <cctype>

#include "command_console.h"
#include "core.h"
#include "trendora/text_tools.h"

namespace trendora::host {
namespace {

// The words of the command being typed: those before the last one, and the last one as typed so
// far (without its opening quote).
struct Typing {
    std::vector<std::string> before;
    std::string last;
};

Typing ReadTyping(std::string_view line) {
    Typing typing;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else {
                word.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else if (c == ';') {
            typing.before.clear();
            word.clear();
            inWord = false;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) typing.before.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    typing.last = std::move(word);
    return typing;
}

}  // namespace

std::vector<std::string> CommandConsole::Complete(std::string_view line) const {
    const Typing typing = ReadTyping(line);
    const std::vector<std::string>& before = typing.before;
    std::vector<std::string> names;  // every name that fits the place of the word
    if (before.empty()) {
        names = KnownNames();
    } else if (before.size() == 1 && before[0] == "help") {
        names = KnownNames();
    } else if (before.size() == 1 && before[0] == "plugin") {
        names = {"list", "load", "unload"};
    } else if (before.size() == 2 && before[0] == "plugin" && before[1] == "load") {
        names = core_.loader.Available();
    } else if (before.size() == 2 && before[0] == "plugin" && before[1] == "unload") {
        names = core_.loader.Names();
    } else if (before.size() == 1 && before[0] == "settings_press") {
        for (const SettingsPage& page : core_.SettingsPages()) names.push_back(page.title);
    } else if (before.size() == 2 && before[0] == "settings_press") {
        for (const SettingsPage& page : core_.SettingsPages()) {
            if (!text::EqualsIgnoringCase(page.title, before[1])) continue;
            for (const Widget& widget : page.widgets) {
                if (widget.code == kButton) names.push_back(widget.fields[0]);
            }
        }
    }
    std::vector<std::string> candidates;
    for (const std::string& name : names) {
        if (!text::StartsWithIgnoringCase(name, typing.last)) continue;
        // Quoted where the console would need the quotes to read it as one word.
        candidates.push_back(JoinCommand({name}));
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

}  // namespace trendora::host
