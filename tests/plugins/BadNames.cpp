// A plug-in whose cvars and commands have names no console can type as one word: empty, white
// space, ';', quotes, control characters, 100 KB long. A validator must fail the registrations
// checks with each name shown escaped.
#include <string>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

class BadNames final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        for (const std::string& name :
             {std::string(), std::string(" "), std::string("a b;quit"), std::string("say\"hi\""), std::string("bell\a"),
              std::string(100000, 'x'), std::string("badnames_fine")}) {
            cvarManagerWrapper->registerCvar(name, "0", "a cvar", true, true, 0, true, 1, false);
        }
        for (const std::string& name :
             {std::string("do;quit"), std::string("\x1b[2J"), std::string("badnames_fine_too")}) {
            cvarManagerWrapper->registerNotifier(
                name, [](const std::vector<std::string>&) {}, "a command", 0);
        }
    }
};

TRENDORA_PLUGIN(BadNames, "BadNames", "1.0")
