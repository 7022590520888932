// What a sane frame looks like on the recording canvas, for the validator and the tests: every
// number finite, positions and sizes within reach of a screen, colours on the 0 to 255 scale.
// - A check names the first call that breaks the rule, by its index and what is wrong with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "trendora/host/canvas.h"

namespace trendora::validate {

// Positions, sizes and line ends beyond this many pixels from the origin are no result of the
// graph mappings with every cvar inside its bounds: a mapping saturated or ran away. (The farthest
// a mapping reaches on purpose: a line history of 1000 rows kept from a larger Graph_MaxSteps
// while playback is off is drawn on past the graph's edge, up to 999 steps of 2000 pixels with
// Graph_MaxSteps 2, or leftwards with Graph_MaxSteps 0: about 2000000 pixels off.)
inline constexpr float kFarPixels = 4'000'000.0f;
// Text scales above this are no label size a user can set.
inline constexpr float kLargestTextScale = 16.0f;
// Line widths above this are no line a graph draws.
inline constexpr float kWidestLine = 100.0f;

// The first call that is not finite or is absurd, described ("call 12, FillBox: width -2147483648
// beyond 4000000 pixels"); nothing when every call is sane.
std::optional<std::string> FindAbsurdCall(const std::vector<host::CanvasCall>& calls);

}  // namespace trendora::validate
