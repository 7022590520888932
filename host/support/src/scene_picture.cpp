#include "trendora/support/scene_picture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "trendora/host/numbers.h"
#include "trendora/support/arena.h"

namespace trendora::support {

using host::SaturatingInt;

namespace {

// The arena as the mini-map draws it, in uu (arena.h).
constexpr float kFieldHalfX = static_cast<float>(kArenaHalfX);
constexpr float kFieldHalfY = static_cast<float>(kArenaHalfY);
constexpr float kCornerCut = static_cast<float>(kArenaCornerCut);
constexpr float kGoalHalf = static_cast<float>(kGoalHalfWidth);
constexpr float kGoalDeep = static_cast<float>(kGoalDepth);
constexpr float kCentreCircle = 1000;
constexpr float kBallRadius = 91.25f;

// The mini-map: its height as a share of the screen's, and its margin from the screen's edges.
constexpr float kMapHeightShare = 0.30f;
constexpr float kMapMarginShare = 0.025f;
constexpr float kPanelPadding = 8;  // pixels of panel around the field, at 1080 lines

constexpr SceneColor kBlue{64, 140, 255, 255};
constexpr SceneColor kOrange{255, 140, 40, 255};
constexpr SceneColor kNoTeam{200, 200, 200, 255};
constexpr SceneColor kLocalMark{255, 240, 90, 255};
constexpr SceneColor kBall{255, 255, 255, 255};

SceneColor WithAlpha(SceneColor color, std::uint8_t alpha) {
    color.a = alpha;
    return color;
}

ScenePrimitive Polygon(std::vector<ScenePixel> points, std::optional<SceneColor> fill,
                       std::optional<SceneColor> stroke = std::nullopt, float strokeWidth = 1) {
    ScenePrimitive p;
    p.kind = ScenePrimitive::Kind::Polygon;
    p.points = std::move(points);
    p.fill = fill;
    p.stroke = stroke;
    p.strokeWidth = strokeWidth;
    return p;
}

ScenePrimitive Rectangle(float x, float y, float w, float h, std::optional<SceneColor> fill,
                         std::optional<SceneColor> stroke = std::nullopt, float strokeWidth = 1) {
    return Polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, fill, stroke, strokeWidth);
}

ScenePrimitive Polyline(std::vector<ScenePixel> points, SceneColor stroke, float strokeWidth) {
    ScenePrimitive p;
    p.kind = ScenePrimitive::Kind::Polyline;
    p.points = std::move(points);
    p.stroke = stroke;
    p.strokeWidth = strokeWidth;
    return p;
}

ScenePrimitive Circle(ScenePixel centre, float radius, std::optional<SceneColor> fill,
                      std::optional<SceneColor> stroke = std::nullopt, float strokeWidth = 1) {
    ScenePrimitive p;
    p.kind = ScenePrimitive::Kind::Circle;
    p.points = {centre};
    p.radius = radius;
    p.fill = fill;
    p.stroke = stroke;
    p.strokeWidth = strokeWidth;
    return p;
}

ScenePrimitive Text(std::string text, ScenePixel baseline, float fontSize, SceneColor color, bool centred) {
    ScenePrimitive p;
    p.kind = ScenePrimitive::Kind::Text;
    p.points = {baseline};
    p.text = std::move(text);
    p.fontSize = fontSize;
    p.fill = color;
    p.centred = centred;
    return p;
}

// A rectangle with its corners rounded off by straight cuts (reads as rounded at these sizes).
ScenePrimitive Pill(float x, float y, float w, float h, float cut, SceneColor fill) {
    cut = std::min({cut, w / 2, h / 2});
    return Polygon({{x + cut, y},
                    {x + w - cut, y},
                    {x + w, y + cut},
                    {x + w, y + h - cut},
                    {x + w - cut, y + h},
                    {x + cut, y + h},
                    {x, y + h - cut},
                    {x, y + cut}},
                   fill);
}

SceneColor TeamColor(int team) {
    if (team == 0) return kBlue;
    if (team == 1) return kOrange;
    return kNoTeam;
}

// A world location's pixel; non-finite coordinates count as 0 so nothing leaves the map's numbers.
ScenePoint Finite(const ScenePoint& p) {
    const auto f = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    return {f(p.x), f(p.y), f(p.z)};
}

// Keeps a location `margin` uu inside the arena's outline (the field with its corner walls, and its
// goals): a marker of that reach never leaves the field on the mini-map.
ScenePoint OnField(const ScenePoint& p, float margin) {
    const ScenePoint f = Finite(p);
    if (std::fabs(f.x) <= kGoalHalf && std::fabs(f.y) > kFieldHalfY) {  // in a goal, or behind one
        const float side = std::max(kGoalHalf - margin, 0.0f), back = kFieldHalfY + kGoalDeep - margin;
        return {std::clamp(f.x, -side, side), std::clamp(f.y, -back, back), f.z};
    }
    const FloorPoint kept = KeepInsideWalls({f.x, f.y}, margin).point;
    return {static_cast<float>(kept.x), static_cast<float>(kept.y), f.z};
}

// A trail kept as far inside as its body's marker, so that it ends where the marker is.
void AddTrail(ScenePicture& picture, const MiniMap& map, const std::vector<ScenePoint>& trail, SceneColor color,
              float width, float margin) {
    if (trail.size() < 2) return;
    std::vector<ScenePixel> points;
    points.reserve(trail.size());
    for (const ScenePoint& p : trail) points.push_back(map.At(OnField(p, margin)));
    picture.push_back(Polyline(std::move(points), WithAlpha(color, 110), width));
}

// How far the car's marker of `size` with its outline reaches from its centre, in uu on the map.
float MarkerReach(const MiniMap& map, float size, float outlineWidth) {
    return (1.42f * size + outlineWidth) / std::max(map.scale, 1e-6f);
}

// An arrowhead-like marker pointing along the car's yaw, wholly inside the field.
ScenePrimitive CarMarker(const MiniMap& map, const SceneCar& car, float size, SceneColor fill,
                         std::optional<SceneColor> outline, float outlineWidth) {
    const ScenePixel c = map.At(OnField(car.location, MarkerReach(map, size, outlineWidth)));
    // The world's direction (cos yaw, sin yaw) on the map: world y runs right, world x runs up.
    const float yaw = std::isfinite(car.yaw) ? car.yaw : 0.0f;
    const float dx = std::sin(yaw), dy = -std::cos(yaw);
    const float px = -dy, py = dx;  // across
    return Polygon({{c.x + dx * size * 1.4f, c.y + dy * size * 1.4f},
                    {c.x - dx * size + px * size, c.y - dy * size + py * size},
                    {c.x - dx * size * 0.4f, c.y - dy * size * 0.4f},
                    {c.x - dx * size - px * size, c.y - dy * size - py * size}},
                   fill, outline, outlineWidth);
}

std::string MinutesSeconds(long long seconds) {
    const bool negative = seconds < 0;
    if (negative) seconds = -seconds;
    std::string text = (negative ? "-" : "") + std::to_string(seconds / 60) + ":";
    const long long rest = seconds % 60;
    if (rest < 10) text += '0';
    return text + std::to_string(rest);
}

}  // namespace

// [SECTION] Backdrop

ScenePicture BuildBackdrop(int width, int height) {
    const auto w = static_cast<float>(std::max(width, 1)), h = static_cast<float>(std::max(height, 1));
    ScenePicture picture;
    ScenePrimitive sky = Rectangle(0, 0, w, h, SceneColor{40, 48, 62, 255});
    sky.fillTo = SceneColor{16, 21, 29, 255};
    picture.push_back(std::move(sky));
    // Mowing stripes: faint, so whatever is drawn on top dominates.
    constexpr int kStripes = 14;
    for (int i = 1; i < kStripes; i += 2) {
        const float x0 = w * static_cast<float>(i) / kStripes, x1 = w * static_cast<float>(i + 1) / kStripes;
        picture.push_back(Rectangle(x0, 0, x1 - x0, h, SceneColor{255, 255, 255, 5}));
    }
    return picture;
}

// [SECTION] Mini-map

ScenePixel MiniMap::At(const ScenePoint& world) const {
    return {centre.x + world.y * scale, centre.y - world.x * scale};
}

MiniMap MiniMapFor(int width, int height) {
    const auto w = static_cast<float>(std::max(width, 1)), h = static_cast<float>(std::max(height, 1));
    const float lengthUu = 2 * (kFieldHalfY + kGoalDeep), breadthUu = 2 * kFieldHalfX;
    // As high as its share of the screen, and never wider than a third of it.
    const float scale = std::min(h * kMapHeightShare / breadthUu, w / 3 / lengthUu);
    const float margin = h * kMapMarginShare + kPanelPadding * h / 1080;
    MiniMap map;
    map.scale = scale;
    map.width = lengthUu * scale;
    map.height = breadthUu * scale;
    map.topLeft = {w - margin - map.width, h - margin - map.height};
    map.centre = {map.topLeft.x + map.width / 2, map.topLeft.y + map.height / 2};
    return map;
}

// [SECTION] Clock

std::string ClockText(const SceneState& state) {
    if (state.clock && std::isfinite(*state.clock)) return MinutesSeconds(SaturatingInt(std::ceil(*state.clock)));
    const double time = std::isfinite(state.time) ? std::max(state.time, 0.0) : 0.0;
    return MinutesSeconds(SaturatingInt(std::floor(time)));
}

// [SECTION] Scene

ScenePicture BuildScene(const SceneState& state, int width, int height, const SceneTextWidth& textWidth) {
    ScenePicture picture;
    const float h = static_cast<float>(std::max(height, 1)), w = static_cast<float>(std::max(width, 1));
    const float unit = std::max(h / 1080, 0.25f);  // pixels per pixel of a 1080-line screen
    const MiniMap map = MiniMapFor(width, height);
    const float s = map.scale;

    // The panel, the field with its corner walls, the goals, the halfway line and centre circle.
    const float pad = kPanelPadding * unit;
    picture.push_back(Pill(map.topLeft.x - pad, map.topLeft.y - pad, map.width + 2 * pad, map.height + 2 * pad,
                           6 * unit, SceneColor{8, 10, 14, 170}));
    const auto at = [&](float x, float y) { return map.At({x, y, 0}); };
    const float fx = kFieldHalfX, fy = kFieldHalfY, cut = kCornerCut;
    const SceneColor line{255, 255, 255, 120};
    picture.push_back(Polygon({at(fx - cut, -fy), at(fx, -fy + cut), at(fx, fy - cut), at(fx - cut, fy),
                               at(-fx + cut, fy), at(-fx, fy - cut), at(-fx, -fy + cut), at(-fx + cut, -fy)},
                              SceneColor{34, 74, 52, 200}, line, std::max(1.0f, 1.5f * unit)));
    const float goalW = 2 * kGoalHalf * s, goalD = kGoalDeep * s;
    const ScenePixel blueGoal = at(kGoalHalf, -fy - kGoalDeep), orangeGoal = at(kGoalHalf, fy);
    picture.push_back(Rectangle(blueGoal.x, blueGoal.y, goalD, goalW, WithAlpha(kBlue, 150), line, 1));
    picture.push_back(Rectangle(orangeGoal.x, orangeGoal.y, goalD, goalW, WithAlpha(kOrange, 150), line, 1));
    picture.push_back(Polyline({at(fx, 0), at(-fx, 0)}, WithAlpha(line, 80), 1));
    picture.push_back(Circle(map.centre, kCentreCircle * s, std::nullopt, WithAlpha(line, 80), 1));

    // Trails under the markers, then the cars (the local one last, so it is never hidden), the ball on top.
    const float trailWidth = std::max(1.0f, 2 * unit);
    const float carSize = std::max(3.0f, 6 * unit), localWidth = std::max(1.0f, 2 * unit);
    const float ballRadius = std::max(3.0f, std::max(kBallRadius * s * 1.6f, 5 * unit));
    const float ballReach = (ballRadius + 1) / std::max(s, 1e-6f);
    for (const SceneCar& car : state.cars) {
        if (!car.present) continue;
        const float reach = car.local ? MarkerReach(map, carSize * 1.25f, localWidth) : MarkerReach(map, carSize, 1);
        AddTrail(picture, map, car.trail, car.local && car.team < 0 ? kLocalMark : TeamColor(car.team), trailWidth,
                 reach);
    }
    if (state.ballPresent) AddTrail(picture, map, state.ballTrail, kBall, trailWidth, ballReach);
    for (int pass = 0; pass < 2; ++pass) {
        for (const SceneCar& car : state.cars) {
            if (!car.present || car.local != (pass == 1)) continue;
            if (car.local) {
                // Marked: team colour (yellow without teams) inside a white outline.
                const SceneColor fill = car.team < 0 ? kLocalMark : TeamColor(car.team);
                picture.push_back(
                    CarMarker(map, car, carSize * 1.25f, fill, SceneColor{255, 255, 255, 255}, localWidth));
            } else {
                picture.push_back(CarMarker(map, car, carSize, TeamColor(car.team), SceneColor{0, 0, 0, 160}, 1));
            }
        }
    }
    if (state.ballPresent)
        picture.push_back(
            Circle(map.At(OnField(state.ball, ballReach)), ballRadius, kBall, SceneColor{0, 0, 0, 200}, 1));

    // The clock and the session's state at the top centre.
    const float clockSize = 26 * unit, stateSize = 13 * unit;
    std::string status = state.mode.empty() ? std::string("session") : state.mode;
    if (state.paused) status += "  \xC2\xB7  paused";
    if (state.seeking) status += "  \xC2\xB7  seeking";
    const std::string clock = ClockText(state);
    const auto measure = [&](const std::string& text, float size, float averageEm) {
        const float measured = textWidth ? textWidth(text, size) : static_cast<float>(text.size()) * averageEm * size;
        return std::isfinite(measured) ? std::clamp(measured, 0.0f, w) : 0.0f;
    };
    // Without a font: digits are 0.64 em, letters about 0.6 em.
    const float widest = std::max(measure(clock, clockSize, 0.64f), measure(status, stateSize, 0.6f));
    const float boxW = widest + 24 * unit, boxH = clockSize * 1.2f + stateSize * 1.3f + 10 * unit;
    const float top = 6 * unit;
    picture.push_back(Pill(w / 2 - boxW / 2, top, boxW, boxH, 6 * unit, SceneColor{8, 10, 14, 170}));
    picture.push_back(
        Text(clock, {w / 2, top + 5 * unit + clockSize * 0.95f}, clockSize, SceneColor{255, 255, 255, 255}, true));
    picture.push_back(Text(status, {w / 2, top + 5 * unit + clockSize * 1.2f + stateSize}, stateSize,
                           SceneColor{200, 206, 216, 255}, true));
    return picture;
}

}  // namespace trendora::support
