// A plug-in that crashes on purpose: its command writes through a null pointer, after saying so.
// A validator must turn that into a failed check with its signal, and go on.
#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

class Crasher final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        cvarManagerWrapper->registerNotifier(
            "CRASH",
            [this](const std::vector<std::string>&) {
                cvarManagerWrapper->log("CRASH: writing through a null pointer");
                volatile int* volatile target = nullptr;  // read at run time, written for sure
                *target = 1;
            },
            "writes through a null pointer", 0);
    }
};

TRENDORA_PLUGIN(Crasher, "Crasher", "1.0")
