// A plug-in that misbehaves on purpose: every entry the host calls throws, past any guard.
// The host must log each throw with the plug-in's name and go on.
#include <stdexcept>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

class Thrower final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        cvarManagerWrapper->registerCvar("thrower_value", "0", "sets throw", true, true, 0, true, 10, false)
            .addOnValueChanged(
                [](const std::string&, const CVarWrapper&) { throw std::runtime_error("from a cvar callback"); });
        cvarManagerWrapper->registerNotifier(
            "THROW", [](const std::vector<std::string>&) { throw 42; }, "throws", 0);
        gameWrapper->RegisterDrawable([](CanvasWrapper) { throw std::runtime_error("from a drawable"); });
        gameWrapper->HookEvent("Function TAGame.PlayerInput_TA.PlayerInput",
                               [](const std::string&) { throw std::runtime_error("from a hook"); });
        throw std::runtime_error("from onLoad");
    }
    void onUnload() override { throw std::runtime_error("from onUnload"); }
};

TRENDORA_PLUGIN(Thrower, "Thrower", "1.0")
