// FirstPlugin: a first plug-in to copy. It graphs the ball's height with BMGraphs, has one cvar
// (firstplugin_color, the line's hue) and one command (firstplugin_reset, starts the graph
// over). Build it against the installed SDK (CMakeLists.txt beside it) and load it in
// trendora-host with `plugin load FirstPlugin`.
#include <BMGraphs.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"        // TRENDORA_PLUGIN: what the host loads the library by
#include "trendora/game_events.h"  // kPlayerInputEvent: once per physics tick
#include "trendora/guard.h"        // Guarded: nothing thrown reaches the host

using trendora::frame::Guarded;

class FirstPlugin final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override;
    void onUnload() override;

private:
    void StartGraph();  // (re)starts the line graph with the colour the cvar holds
    void AddSample();   // one point: the ball's height now

    std::shared_ptr<BMGraphs> graph;
};

// The class, the name the host shows, the version.
TRENDORA_PLUGIN(FirstPlugin, "First Plugin", "1.0")

namespace {

constexpr const char* kSeries = "Ball height";

// A hue in degrees (0 red, 60 yellow, 120 green, 180 cyan, 240 blue, 300 magenta), at full
// strength, on the 0..255 scale colours take.
LinearColor HueColor(float degrees) {
    const auto channel = [degrees](float offset) {
        const float k = std::fmod(offset + degrees / 60.0f, 6.0f);
        return 255.0f * (1.0f - std::clamp(std::min(k, 4.0f - k), 0.0f, 1.0f));
    };
    return {channel(5.0f), channel(3.0f), channel(1.0f), 255.0f};
}

}  // namespace

void FirstPlugin::onLoad() {
    // Every call from the host runs its body through Guarded: an exception is logged, not thrown.
    Guarded(cvarManagerWrapper, "FirstPlugin onLoad", [this] {
        // The graph reads its place and range from the Trendora plug-in's Graph_* cvars, and asks
        // the host to load that plug-in.
        graph = std::make_shared<BMGraphs>(cvarManagerWrapper, gameWrapper);

        // A cvar: a number from 0 to 360 (the host clamps it), saved between runs. A new value
        // restarts the graph in that colour.
        const CVarWrapper color = cvarManagerWrapper->registerCvar(
            "firstplugin_color", "45", "Hue of the ball's line, in degrees", true, true, 0.0f, true, 360.0f);
        color.addOnValueChanged([this](std::string /*oldValue*/, CVarWrapper /*cvar*/) {
            Guarded(cvarManagerWrapper, "firstplugin_color", [this] { StartGraph(); });
        });

        // A command: the words typed arrive with the command's name first.
        cvarManagerWrapper->registerNotifier(
            "firstplugin_reset",
            [this](std::vector<std::string> /*words*/) {
                Guarded(cvarManagerWrapper, "firstplugin_reset", [this] {
                    StartGraph();
                    cvarManagerWrapper->log("FirstPlugin: the graph starts over");
                });
            },
            "Starts the ball's height graph over", 0);

        // One sample per physics tick (120 a second) while the player drives.
        gameWrapper->HookEvent(trendora::kPlayerInputEvent, [this](std::string /*eventName*/) {
            Guarded(cvarManagerWrapper, "FirstPlugin sample", [this] { AddSample(); });
        });
        StartGraph();
    });
}

void FirstPlugin::onUnload() {
    // The graph's drawable and the hook refer to this object: they go before it does.
    Guarded(cvarManagerWrapper, "FirstPlugin onUnload", [this] {
        gameWrapper->UnhookEvent(trendora::kPlayerInputEvent);
        if (graph) graph->EndRender();
    });
}

void FirstPlugin::StartGraph() {
    GraphInfo info;
    info.type = Line;
    info.title = "Ball Height";
    info.labels = {{kSeries, HueColor(cvarManagerWrapper->getCvar("firstplugin_color").getFloatValue())}};
    graph->BeginRender(info);  // ends what ran: the line starts empty
}

void FirstPlugin::AddSample() {
    // The ball is there only in freeplay and training, where the local player is the server.
    if (!gameWrapper->IsInFreeplay() && !gameWrapper->IsInCustomTraining()) return;
    const BallWrapper ball = gameWrapper->GetGameEventAsServer().GetBall();
    if (ball.IsNull()) return;
    graph->InputData({{kSeries, ball.GetLocation().Z}});
}
