// A plug-in that leaves a thread running: each load starts a detached thread that sleeps for an
// hour at a time, and onUnload does not stop it. A validator must say that a thread the
// plug-in started was still running after onUnload.
// - Built with TRENDORA_LINGERER_CRASH, the thread wakes every 5 ms and, once onUnload has run,
//   writes through a null pointer: the validator must name that crash as the left thread's.
#include <atomic>
#include <chrono>
#include <thread>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

namespace {

std::atomic<bool> unloaded{false};

#ifdef TRENDORA_LINGERER_CRASH
constexpr auto kWake = std::chrono::milliseconds(5);
#else
constexpr auto kWake = std::chrono::hours(1);
#endif

void Linger() {
    for (;;) {
        std::this_thread::sleep_for(kWake);
#ifdef TRENDORA_LINGERER_CRASH
        if (unloaded.load()) {
            volatile int* volatile target = nullptr;
            *target = 1;
        }
#endif
    }
}

}  // namespace

class Lingerer final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        unloaded = false;
        std::thread(Linger).detach();
    }
    void onUnload() override { unloaded = true; }
};

TRENDORA_PLUGIN(Lingerer, "Lingerer", "1.0")
