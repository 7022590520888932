// A plug-in that registers in a loop what it should register once: 1,500 cvars, 1,500 commands and
// 1,500 hooks on one game function (one the game never calls while it draws). A validator must fail
// each registrations check with the count.
#include <string>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

class Hoarder final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        for (int index = 0; index < 1500; ++index) {
            const std::string number = std::to_string(index);
            cvarManagerWrapper->registerCvar("hoarder_value_" + number, "0", "a value", true, true, 0, true, 1, false);
            cvarManagerWrapper->registerNotifier(
                "hoarder_command_" + number, [](const std::vector<std::string>&) {}, "a command", 0);
            gameWrapper->HookEvent("Function TAGame.Hoarder_TA.NeverCalled", [](const std::string&) {});
        }
    }
};

TRENDORA_PLUGIN(Hoarder, "Hoarder", "1.0")
