// A plug-in that leaks: its drawable keeps 100 KB a frame, written to, and never frees it. A
// validator must fail it at every strictness, its check's process held to a memory limit well
// inside the machine.
#include <cstring>
#include <new>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

namespace {

char* volatile lastKept = nullptr;  // read by no one, so that the allocation stays

}  // namespace

class Leaker final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        gameWrapper->RegisterDrawable([](CanvasWrapper) {
            constexpr std::size_t kKept = 100 * 1024;
            char* kept = new char[kKept];
            std::memset(kept, 1, kKept);
            lastKept = kept;
        });
    }
};

TRENDORA_PLUGIN(Leaker, "Leaker", "1.0")
