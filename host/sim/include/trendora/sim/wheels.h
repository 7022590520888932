// The car's four wheels as the motion of its body moves them, for the simulation and for recorded
// telemetry alike: front wheels steer, every wheel spins at speed over radius, and each wheel's
// suspension follows the load on it through a damped spring.
// - Steer stays within MaxSteer of the speed, suspension within ±kSuspensionTravel (positive
//   compressed), spin within kMaxCarSpeed / kFrontWheelRadius.
// - Writes only the wheels the car has (0 to 4), in the order 0 front left, 1 front right,
//   2 rear left, 3 rear right.
#pragma once

#include <array>
#include <vector>

#include "trendora/host/session.h"
#include "trendora/sim/arena.h"

namespace trendora::sim {

// What the body did during one tick.
struct BodyMotion {
    double forwardSpeed = 0.0;       // uu/s along the car's nose, negative backwards
    double steer = 0.0;              // rad of the front wheels, positive to the right
    double forwardAccel = 0.0;       // uu/s², along the nose
    double lateralAccel = 0.0;       // uu/s², to the right
    double verticalSpeedLost = 0.0;  // uu/s of downward speed the ground took this tick (landing)
    bool onGround = true;
};

class WheelModel {
public:
    void Reset();
    void Step(const BodyMotion& motion, double seconds, std::vector<host::Wheel>& wheels);

private:
    struct Spring {
        double travel = 0.0;  // uu, positive compressed
        double rate = 0.0;    // uu/s
    };
    std::array<Spring, kWheelCount> springs_{};
    std::array<double, kWheelCount> spin_{};
};

}  // namespace trendora::sim
