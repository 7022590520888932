// The one description of what the host draws under the plug-ins: the backdrop, and the scene (a
// mini-map of the arena seen from above with the ball and the cars and their trails, and the match
// clock with the session's state at the top centre). Pure functions: state and screen size in,
// simple primitives out. Cairo draws the list for pictures; the live view's page draws the same list.
// - Pixels: x right, y down, from the screen's top-left corner; floats, not rounded.
// - The mini-map sits in the bottom-right corner, clear of the default graphs of every example
//   (they are drawn from the top-left). Blue's goal (negative y in the world) is on its left.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "trendora/support/scene.h"

namespace trendora::support {

struct SceneColor {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const SceneColor&) const = default;
};

struct ScenePixel {
    float x = 0, y = 0;
    bool operator==(const ScenePixel&) const = default;
};

struct ScenePrimitive {
    enum class Kind : std::uint8_t {
        Polygon,   // points: the corners, closed
        Polyline,  // points: in order, open (stroke only)
        Circle,    // points[0]: the centre; radius
        Text,      // points[0]: the left end (or the centre, when centred) of the baseline
    };
    Kind kind = Kind::Polygon;
    std::vector<ScenePixel> points;
    float radius = 0;
    std::optional<SceneColor> fill;    // Polygon, Circle; the colour of Text
    std::optional<SceneColor> fillTo;  // Polygon: a vertical gradient from fill (top) to this (bottom)
    std::optional<SceneColor> stroke;  // Polygon, Polyline, Circle: the outline
    float strokeWidth = 1;
    std::string text;    // Text, UTF-8
    float fontSize = 0;  // Text: em size in pixels (DejaVu Sans)
    bool centred = false;
    bool operator==(const ScenePrimitive&) const = default;
};

using ScenePicture = std::vector<ScenePrimitive>;

// The plain backdrop of a width x height screen: a dark, game-like gradient with faint stripes.
ScenePicture BuildBackdrop(int width, int height);

// Where the mini-map goes on a width x height screen, and how world locations map onto it.
struct MiniMap {
    ScenePixel topLeft;  // of the field with its goals
    float width = 0;     // pixels
    float height = 0;    // pixels
    float scale = 0;     // pixels per uu
    ScenePixel centre;   // where the world's (0, 0) lands

    ScenePixel At(const ScenePoint& world) const;
};
MiniMap MiniMapFor(int width, int height);

// The clock's text: "m:ss" of the clock (seconds left, rounded up) when the state has one, else of
// the session's time (rounded down).
std::string ClockText(const SceneState& state);

// A text's advance width in pixels at an em size in pixels, in the font that draws the scene.
using SceneTextWidth = std::function<float(const std::string& text, float fontSize)>;

// The scene over the backdrop: the mini-map with the arena, trails, cars and ball, then the clock.
// The clock's box fits its texts as `textWidth` measures them; without it, from DejaVu Sans's
// average advances (a little wide or narrow for unusual texts).
ScenePicture BuildScene(const SceneState& state, int width, int height, const SceneTextWidth& textWidth = {});

}  // namespace trendora::support
