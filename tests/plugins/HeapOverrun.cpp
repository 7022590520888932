// A plug-in whose command writes one byte past the end of a block it allocated, then frees it. A
// validator must fail the command with the plug-in's function named, whether or not glibc would
// have noticed by itself.
#include <cstring>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

namespace {

char* volatile block = nullptr;  // through a volatile pointer: the compiler keeps the writes

[[gnu::noinline]] void WriteOnePastTheEnd() {
    constexpr std::size_t kSize = 24;
    block = new char[kSize];
    std::memset(block, 1, kSize);
    block[kSize] = 0;  // one byte too far
    delete[] block;
    block = nullptr;  // work after the free, as code has: the free is no tail call
}

}  // namespace

class HeapOverrun final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        cvarManagerWrapper->registerNotifier(
            "OVERRUN", [](const std::vector<std::string>&) { WriteOnePastTheEnd(); },
            "writes one byte past a block it allocated", 0);
    }
};

TRENDORA_PLUGIN(HeapOverrun, "HeapOverrun", "1.0")
