// A plug-in that throws what is no std::exception from every entry the host calls: an int, a struct.
// Its drawable first sends a console line, so the host runs a host command in the middle of its
// frame walk; the test's host command throws too.
#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

namespace {

struct Oddity {
    int code;
};

}  // namespace

class OddThrower final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        cvarManagerWrapper->registerCvar("odd_value", "0", "throws a struct when set", true, true, 0, true, 10, false)
            .addOnValueChanged([](const std::string&, const CVarWrapper&) { throw Oddity{1}; });
        cvarManagerWrapper->registerNotifier(
            "ODD", [](const std::vector<std::string>&) { throw Oddity{2}; }, "throws a struct", 0);
        gameWrapper->RegisterDrawable([this](CanvasWrapper) {
            cvarManagerWrapper->executeCommand("odd_host_command");
            throw 3;
        });
        gameWrapper->HookEvent("odd event", [](const std::string&) { throw Oddity{4}; });
        throw 5;
    }
    void onUnload() override { throw Oddity{6}; }
};

TRENDORA_PLUGIN(OddThrower, "OddThrower", "1.0")
