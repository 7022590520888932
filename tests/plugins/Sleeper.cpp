// A plug-in whose drawing waits instead of working: in the first 600 frames after each load, every
// tenth frame sleeps 40 ms (as a lock held elsewhere would make it wait); built with
// TRENDORA_SLEEPER_ONCE, its fifth frame sleeps 1.2 s instead. A validator must judge frames on
// wall-clock time too, and on the slowest frame, and say that the frame waits.
#include <chrono>
#include <thread>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

class Sleeper final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        gameWrapper->RegisterDrawable([this](CanvasWrapper) {
            ++frames_;
#ifdef TRENDORA_SLEEPER_ONCE
            if (frames_ == 5) std::this_thread::sleep_for(std::chrono::milliseconds(1200));
#else
            if (frames_ <= 600 && frames_ % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(40));
#endif
        });
    }

private:
    unsigned frames_ = 0;
};

TRENDORA_PLUGIN(Sleeper, "Sleeper", "1.0")
