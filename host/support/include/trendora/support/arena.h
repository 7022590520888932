// The arena's floor seen from above, in the game's units (uu): side walls at x = ±4096, back walls
// at y = ±5120, each corner cut off by a diagonal wall from 1152 uu along one wall to 1152 uu
// along the other, and a goal in the middle of each back wall. The mini-map draws this outline and
// keeps what it shows inside it; the simulated session keeps the car and the ball inside it.
#pragma once

#include <optional>

namespace trendora::support {

inline constexpr double kArenaHalfX = 4096.0;      // side walls
inline constexpr double kArenaHalfY = 5120.0;      // back walls
inline constexpr double kArenaCornerCut = 1152.0;  // the corners' diagonal walls, along each wall
inline constexpr double kGoalHalfWidth = 893.0;
inline constexpr double kGoalDepth = 880.0;

struct FloorPoint {
    double x = 0, y = 0;
};

// Where a point is kept inside the walls and corner cuts.
struct KeptInside {
    FloorPoint point;                // the point itself when it is at least `margin` inside
    std::optional<FloorPoint> wall;  // otherwise the inward normal (unit) of the wall it was moved off
};

// The point moved, straight off the wall it is beyond, to `margin` inside the walls and corner cuts.
KeptInside KeepInsideWalls(FloorPoint point, double margin);

// Whether the point lies inside the outline (within `slack`): the field or a goal.
bool InsideOutline(FloorPoint point, double slack = 0.0);

}  // namespace trendora::support
