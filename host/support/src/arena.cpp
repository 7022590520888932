#include "trendora/support/arena.h"

#include <algorithm>
#include <cmath>

namespace trendora::support {

KeptInside KeepInsideWalls(FloorPoint point, double margin) {
    KeptInside kept{point, std::nullopt};
    FloorPoint& p = kept.point;
    const double halfX = std::max(kArenaHalfX - margin, 0.0), halfY = std::max(kArenaHalfY - margin, 0.0);
    if (std::fabs(p.x) > halfX) {
        kept.wall = FloorPoint{-std::copysign(1.0, p.x), 0.0};
        p.x = std::copysign(halfX, p.x);
    }
    if (std::fabs(p.y) > halfY) {
        kept.wall = FloorPoint{0.0, -std::copysign(1.0, p.y)};
        p.y = std::copysign(halfY, p.y);
    }
    // The corner walls: |x| + |y| at most this; a point beyond goes back along the wall's normal,
    // which inside the walls' box lands on the corner wall itself.
    const double reach = std::max(kArenaHalfX + kArenaHalfY - kArenaCornerCut - margin * std::sqrt(2.0), 0.0);
    const double beyond = std::fabs(p.x) + std::fabs(p.y) - reach;
    if (beyond > 0.0) {
        const double sx = std::copysign(1.0, p.x), sy = std::copysign(1.0, p.y);
        p.x -= sx * beyond / 2.0;
        p.y -= sy * beyond / 2.0;
        kept.wall = FloorPoint{-sx / std::sqrt(2.0), -sy / std::sqrt(2.0)};
    }
    return kept;
}

bool InsideOutline(FloorPoint point, double slack) {
    const double x = std::fabs(point.x), y = std::fabs(point.y);
    if (x <= kGoalHalfWidth + slack && y <= kArenaHalfY + kGoalDepth + slack) return true;
    return x <= kArenaHalfX + slack && y <= kArenaHalfY + slack &&
           x + y <= kArenaHalfX + kArenaHalfY - kArenaCornerCut + slack * std::sqrt(2.0);
}

}  // namespace trendora::support
