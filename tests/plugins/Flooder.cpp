// A plug-in that floods its log: in the third frame after each load, its drawable logs a million
// lines. A validator must fail it with the count, in its own time, not by a time limit.
#include <string>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

class Flooder final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        gameWrapper->RegisterDrawable([this](CanvasWrapper) {
            if (++frames_ != 3) return;
            for (int line = 0; line < 1000000; ++line) cvarManagerWrapper->log("flood line " + std::to_string(line));
        });
    }

private:
    unsigned frames_ = 0;
};

TRENDORA_PLUGIN(Flooder, "Flooder", "1.0")
