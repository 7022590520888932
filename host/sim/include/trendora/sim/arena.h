// The measures of a standard arena, of its cars and of the game's physics that the simulated session keeps to,
// in the game's units (uu, uu/s, uu/s², rad). The car's measures serve the simulation and the
// telemetry player alike. The floor's outline, corner walls included, is the mini-map's too
// (support/arena.h).
#pragma once

#include "trendora/support/arena.h"

namespace trendora::sim {

inline constexpr double kFieldHalfX = support::kArenaHalfX;  // side walls at x = ±4096
inline constexpr double kFieldHalfY = support::kArenaHalfY;  // back walls at y = ±5120
inline constexpr double kCeiling = 2044.0;                   // ceiling height
inline constexpr double kGravity = 650.0;                    // downwards
inline constexpr double kBallRadius = 91.25;
inline constexpr double kBallRestZ = 93.15;  // centre of a ball lying on the floor
inline constexpr double kMaxBallSpeed = 6000.0;
inline constexpr double kMaxCarSpeed = 2300.0;  // whole velocity, boosting
inline constexpr double kCarRestZ = 17.01;      // centre of a car standing on its wheels
inline constexpr double kCarHalfLength = 60.0;  // keeps the car's centre off the walls
inline constexpr double kWheelBase = 85.0;      // front to rear axle: turn radius = base / tan(steer)
inline constexpr double kMaxSteerAtRest = 0.53;
inline constexpr double kSteerRate = 6.0;  // rad/s at which the front wheels turn
inline constexpr double kFrontWheelRadius = 12.5;
inline constexpr double kRearWheelRadius = 15.0;
inline constexpr double kSuspensionTravel = 12.0;  // each way from rest
inline constexpr int kWheelCount = 4;              // 0 front left, 1 front right, 2 rear left, 3 rear right

// The steer lock shrinks with speed: 0.53 rad at rest, about 0.08 rad at 2300 uu/s.
double MaxSteer(double speed);

}  // namespace trendora::sim
