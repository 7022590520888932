// Completion of console lines, for the terminal and the live view alike.
#include <algorithm>

#include "command_console.h"
#include "trendora/text_tools.h"

namespace trendora::host {

std::vector<std::string> CommandConsole::Complete(std::string_view line) const {
    // The words of the command being typed before the last one, and the last one as typed so far.
    const ScannedLine typing = ScanCommandLine(line);
    const std::vector<std::string>& before = typing.words;
    std::vector<std::string> names;  // every name that fits the place of the word
    if (before.empty()) {
        names = KnownNames();
    } else if (before.size() == 1 && before[0] == "help") {
        names = KnownNames();
    } else if (before.size() == 1 && before[0] == "reset") {
        names = loader_.Names();
        for (const auto& cvar : registry_.Cvars()) names.push_back(cvar->Name());
    } else if (before.size() == 1 && before[0] == "plugin") {
        names = {"list", "load", "unload"};
    } else if (before.size() == 2 && before[0] == "plugin" && before[1] == "load") {
        names = loader_.Available();
    } else if (before.size() == 2 && before[0] == "plugin" && before[1] == "unload") {
        names = loader_.Names();
    } else if (const auto fixed = argumentWords_.find(before.size() == 1 ? before[0] : std::string_view());
               fixed != argumentWords_.end()) {
        names = fixed->second;
    } else if (before.size() == 1 && before[0] == "settings_press") {
        for (const SettingsPage& page : host_.SettingsPages()) names.push_back(page.title);
    } else if (before.size() == 2 && before[0] == "settings_press") {
        for (const SettingsPage& page : host_.SettingsPages()) {
            if (!text::EqualsIgnoringCase(page.title, before[1])) continue;
            for (const Widget& widget : page.widgets) {
                if (widget.code == kButton) names.push_back(widget.fields[0]);
            }
        }
    }
    std::vector<std::string> candidates;
    for (const std::string& name : names) {
        if (!text::StartsWithIgnoringCase(name, typing.word)) continue;
        // Quoted where the console would need the quotes to read it as one word.
        candidates.push_back(JoinCommand({name}));
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

}  // namespace trendora::host
