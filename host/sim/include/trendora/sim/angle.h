// Angles in radians, as the game keeps them.
#pragma once

#include <cmath>
#include <numbers>

namespace trendora::sim {

// The same direction within [-pi, pi].
inline double WrapAngle(double angle) { return std::remainder(angle, 2.0 * std::numbers::pi); }

}  // namespace trendora::sim
