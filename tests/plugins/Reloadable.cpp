// A plug-in built twice, as ReloadableOne and ReloadableTwo (TRENDORA_RELOADABLE_BUILD 1 and 2):
// two builds of one plug-in that say and draw which build they are, for reloads under a running
// host. Each build tells, at load, the values its cvars were registered with.
#include <string>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

#ifndef TRENDORA_RELOADABLE_BUILD
#error "build with TRENDORA_RELOADABLE_BUILD set to 1 or 2"
#endif

namespace {

const std::string kBuild = "build " + std::to_string(TRENDORA_RELOADABLE_BUILD);

}  // namespace

class Reloadable final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        auto saved = cvarManagerWrapper->registerCvar("reloadable_saved", "5", "saved", true, true, 0, true, 100, true);
        auto plain =
            cvarManagerWrapper->registerCvar("reloadable_plain", "1", "not saved", true, true, 0, true, 100, false);
        cvarManagerWrapper->registerNotifier(
            "reloadable_build", [this](const std::vector<std::string>&) { cvarManagerWrapper->log(kBuild); },
            "says which build runs", 0);
        gameWrapper->RegisterDrawable([](CanvasWrapper canvas) { canvas.DrawString(kBuild); });
        cvarManagerWrapper->log(kBuild + " loaded with reloadable_saved " + saved.getStringValue() +
                                " and reloadable_plain " + plain.getStringValue());
    }
};

TRENDORA_PLUGIN(Reloadable, "Reloadable", "1.0")
