// A plug-in that hangs on purpose: its command never returns (it sleeps for ever, after saying so).
// A validator must stop it at its time limit, fail the check, and go on.
#include <chrono>
#include <thread>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

class Hanger final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        cvarManagerWrapper->registerNotifier(
            "HANG",
            [this](const std::vector<std::string>&) {
                cvarManagerWrapper->log("HANG: sleeping for ever");
                for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
            },
            "never returns", 0);
    }
};

TRENDORA_PLUGIN(Hanger, "Hanger", "1.0")
