// The examples plug-in: one BMGraphs object fed with live car and ball telemetry. GRAPHTEST n starts
// example n (0 line, 1 bar, 2 multibar, 3 splitbar) and replaces whatever ran; GRAPHTESTEND stops it.
// - A running example is only the host's registrations: one drawable (the graph's Render) and one
//   player-input hook (OnPlayerInput bound to the example's EGraphType).
// - onUnload ends the running example, so neither registration outlives the graph or this object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BMGraphs.h"
#include "pluginsdk/plugin.h"

class TrendoraExamples final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    // Creates the graph (which asks the host to load the companion), registers GRAPHTEST and
    // GRAPHTESTEND, then writes "Y_TrendoraExamples_Y.set".
    void onLoad() override;
    // Ends the running example: EndRender, then the player-input hook goes.
    void onUnload() override;

    // GRAPHTEST: words typed, command name first. Without an argument nothing changes; otherwise
    // the running example ends and example n starts when n is 0 to 3.
    void RunGraphTest(std::vector<std::string> params);
    // GRAPHTESTEND: EndRender, then the hook goes. Harmless when nothing runs.
    void StopGraphTest();
    // The hooked player-input callback: in freeplay or custom training, with server, car and ball
    // present, runs the feed of the bound graph type.
    void OnPlayerInput(EGraphType type);

    // [SECTION] Feeds: each reads car and ball once and hands one set of samples to the graph.
    void FeedLocation();  // Line: car and ball location
    void FeedDistance();  // Bar: distance from car to ball per axis and in total
    void FeedWheels();    // Multibar: steer, suspension and spin per wheel
    void FeedVelocity();  // Splitbar: car and ball speed per axis and in total

    std::shared_ptr<BMGraphs> graphs;
};
