#include "TrendoraExamples.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "example_data.h"
#include "trendora/entry.h"
#include "trendora/game_events.h"
#include "trendora/guard.h"
#include "trendora/settings_page.h"

TRENDORA_PLUGIN(TrendoraExamples, "Trendora Examples", "2.0")

namespace {

using trendora::frame::Guarded;
namespace examples = trendora::examples;
using trendora::kPlayerInputEvent;

constexpr const char* kInvalidChoice = "Invalid choice. Choices are 0-3: (0 Line), (1 Bar), (2 Multibar), (3 Splitbar)";
constexpr int kMaxWheels = 4;

constexpr std::string_view kExamplesPage[] = {
    "Trendora Examples",
    "",
    "0|Line|GRAPHTEST 0; Graph_MaxVal 6000; Graph_Reference_Steps 3; Graph_Top 75; Graph_Left 120",
    "7|",
    "9|Car and Ball Location Over Time",
    "",
    "",
    "0|Bar|GRAPHTEST 1; Graph_MaxVal 10000; Graph_Reference_Steps 3; Graph_Top 75; Graph_Left 50",
    "7|",
    "9|Distance Between Car and Ball",
    "",
    "",
    "0|Multibar|GRAPHTEST 2; Graph_MaxVal 200; Graph_Reference_Steps 1; Graph_Top 75; Graph_Left 300",
    "7|",
    "9|Wheel Info",
    "",
    "",
    "0|Splitbar|GRAPHTEST 3; Graph_MaxVal 4500; Graph_Reference_Steps 3; Graph_Top 75; Graph_Left 50",
    "7|",
    "9|Car and Ball Velocity",
    "",
    "",
    "9|",
    "0|STOP TEST|GRAPHTESTEND",
};

// Server, local car and ball, fetched afresh in this order for one feed and dropped after it.
struct Scene {
    ServerWrapper server;
    CarWrapper car;
    BallWrapper ball;
};

Scene FetchScene(GameWrapper& game) {
    Scene scene;
    scene.server = game.GetGameEventAsServer();
    scene.car = game.GetLocalCar();
    scene.ball = scene.server.GetBall();
    return scene;
}

}  // namespace

void TrendoraExamples::onLoad() {
    Guarded(cvarManagerWrapper, "TrendoraExamples onLoad", [this] {
        // A graph held from before must not leave its drawable or the hook behind.
        StopGraphTest();
        graphs = std::make_shared<BMGraphs>(cvarManagerWrapper, gameWrapper);
        cvarManagerWrapper->registerNotifier(
            "GRAPHTEST",
            [this](std::vector<std::string> params) {
                Guarded(cvarManagerWrapper, "GRAPHTEST", [&] { RunGraphTest(std::move(params)); });
            },
            "Display graph examples | Usage: GRAPHTEST <num 0-3> | (0 Line), (1 Bar), (2 Multibar), (3 Splitbar)", 0);
        cvarManagerWrapper->registerNotifier(
            "GRAPHTESTEND",
            [this](std::vector<std::string> /*params*/) {
                Guarded(cvarManagerWrapper, "GRAPHTESTEND", [this] { StopGraphTest(); });
            },
            "End graph examples display", 0);
        trendora::frame::WriteSettingsPage(gameWrapper, cvarManagerWrapper, "Y_TrendoraExamples_Y.set",
                                           "TrendoraExamples.set", kExamplesPage);
    });
}

void TrendoraExamples::onUnload() {
    // The drawable and the hook refer to the graph and to this object without owning them.
    Guarded(cvarManagerWrapper, "TrendoraExamples onUnload", [this] { StopGraphTest(); });
}

void TrendoraExamples::RunGraphTest(std::vector<std::string> params) {
    if (params.size() < 2 || !graphs) return;
    StopGraphTest();
    // A word without a number, or with one past the int range, is an invalid choice as well: the
    // example has stopped, and the line tells the user why.
    const std::optional<int> choice = examples::ParseChoice(params[1]);
    if (!choice || *choice < 0 || *choice >= examples::kExampleCount) {
        cvarManagerWrapper->log(kInvalidChoice);
        return;
    }
    const auto type = static_cast<EGraphType>(*choice + 1);
    graphs->BeginRender(examples::ExampleInfo(*choice));
    gameWrapper->HookEvent(kPlayerInputEvent, [this, type](std::string /*eventName*/) {
        Guarded(cvarManagerWrapper, "player input", [this, type] { OnPlayerInput(type); });
    });
}

void TrendoraExamples::StopGraphTest() {
    if (!graphs) return;
    graphs->EndRender();
    gameWrapper->UnhookEvent(kPlayerInputEvent);
}

void TrendoraExamples::OnPlayerInput(EGraphType type) {
    if (!gameWrapper->IsInFreeplay() && !gameWrapper->IsInCustomTraining()) return;
    {
        const ServerWrapper server = gameWrapper->GetGameEventAsServer();
        if (server.IsNull()) return;
        const CarWrapper car = gameWrapper->GetLocalCar();
        const BallWrapper ball = server.GetBall();
        if (car.IsNull() || ball.IsNull()) return;
    }
    switch (type) {
        case Line:
            FeedLocation();
            break;
        case Bar:
            FeedDistance();
            break;
        case Multibar:
            FeedWheels();
            break;
        case Splitbar:
            FeedVelocity();
            break;
        default:
            break;
    }
}

// [SECTION] Feeds

void TrendoraExamples::FeedLocation() {
    const Scene scene = FetchScene(*gameWrapper);
    const Vector car = scene.car.GetLocation();
    const Vector ball = scene.ball.GetLocation();
    graphs->InputData(examples::LocationRow(car, ball));
}

void TrendoraExamples::FeedDistance() {
    const Scene scene = FetchScene(*gameWrapper);
    const Vector car = scene.car.GetLocation();
    const Vector ball = scene.ball.GetLocation();
    graphs->InputBarData(examples::DistanceValues(car, ball));
}

void TrendoraExamples::FeedWheels() {
    const Scene scene = FetchScene(*gameWrapper);
    const ArrayWrapper<WheelWrapper> wheels = scene.car.GetVehicleSim().GetWheels();
    // Only the wheels the host reports are read. A car with fewer than four hands over the wheels
    // it has, so each group shrinks with it; a car without wheels gives three empty groups, which
    // the graph draws as nothing rather than as stale values.
    const int count = std::clamp(wheels.Count(), 0, kMaxWheels);
    std::vector<examples::WheelReading> readings(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) readings[static_cast<std::size_t>(i)].steer = wheels.Get(i).GetSteer2();
    for (int i = 0; i < count; ++i) {
        readings[static_cast<std::size_t>(i)].suspension = wheels.Get(i).GetSuspensionDistance();
    }
    for (int i = 0; i < count; ++i) readings[static_cast<std::size_t>(i)].spin = wheels.Get(i).GetSpinSpeed();
    graphs->InputMultibarData(examples::WheelGroups(readings));
}

void TrendoraExamples::FeedVelocity() {
    const Scene scene = FetchScene(*gameWrapper);
    const Vector car = scene.car.GetVelocity();
    const Vector ball = scene.ball.GetVelocity();
    graphs->InputSplitbarData(examples::VelocityValues(car, ball));
}
