// A clean plug-in whose log speaks of failures it handled: its load, its cvar, its command, its
// hook and its drawing each log a line with "failed" in it, and nothing throws. A validator must
// pass it: a plug-in's faults are what the host saw thrown, not the words it logs.
#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

class FailureTalker final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        cvarManagerWrapper->log("update check failed: offline (will retry)");
        cvarManagerWrapper->registerCvar("talker_level", "1", "a level", true, true, 0, true, 5, false)
            .addOnValueChanged([this](const std::string&, const CVarWrapper&) {
                cvarManagerWrapper->log("talker_level: saving failed: read-only folder, kept in memory");
            });
        cvarManagerWrapper->registerNotifier(
            "TALK", [this](const std::vector<std::string>&) { cvarManagerWrapper->log("lookup failed"); },
            "logs a handled failure", 0);
        gameWrapper->HookEvent("Function TAGame.PlayerInput_TA.PlayerInput", [this](const std::string&) {
            if (hooks_++ == 0) cvarManagerWrapper->log("input hook: first read failed: no car yet");
        });
        gameWrapper->RegisterDrawable([this](CanvasWrapper) {
            if (frames_++ == 0) cvarManagerWrapper->log("font load failed: using the default");
        });
    }

private:
    unsigned hooks_ = 0;
    unsigned frames_ = 0;
};

TRENDORA_PLUGIN(FailureTalker, "FailureTalker", "1.0")
