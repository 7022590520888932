#include "trendora/sim/wheels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trendora::sim {
namespace {

constexpr double kSpringHz = 2.5;        // natural frequency of the suspension
constexpr double kDamping = 0.45;        // share of critical damping
constexpr double kLoadPerAccel = 0.002;  // uu of travel per uu/s² of body acceleration
constexpr double kMaxLoadTravel = 10.0;  // leaning alone never reaches the stops
constexpr double kHangingTravel = -8.0;  // a wheel in the air hangs out
constexpr double kLandingShare = 0.15;   // uu/s of compression per uu/s of landing speed
constexpr double kFreeSpinDecay = 0.3;   // 1/s: a wheel in the air slowly stops
constexpr double kMaxSpin = kMaxCarSpeed / kFrontWheelRadius;

bool IsFront(std::size_t wheel) { return wheel < 2; }
bool IsLeft(std::size_t wheel) { return wheel % 2 == 0; }

// The travel a wheel settles at under the body's lean: accelerating sits the body on the rear
// wheels, turning right rolls it onto the left ones.
double LoadTravel(const BodyMotion& motion, std::size_t wheel) {
    if (!motion.onGround) return kHangingTravel;
    const double pitch = (IsFront(wheel) ? -1.0 : 1.0) * motion.forwardAccel;
    const double roll = (IsLeft(wheel) ? 1.0 : -1.0) * motion.lateralAccel;
    return std::clamp(kLoadPerAccel * (pitch + roll), -kMaxLoadTravel, kMaxLoadTravel);
}

}  // namespace

double MaxSteer(double speed) { return kMaxSteerAtRest / (1.0 + std::fabs(speed) / 400.0); }

void WheelModel::Reset() {
    springs_ = {};
    spin_ = {};
}

void WheelModel::Step(const BodyMotion& motion, double seconds, std::vector<host::Wheel>& wheels) {
    const double omega = 2.0 * std::numbers::pi * kSpringHz;
    const double lock = MaxSteer(motion.forwardSpeed);
    const double steer = std::clamp(motion.steer, -lock, lock);
    for (std::size_t i = 0; i < springs_.size(); ++i) {
        Spring& spring = springs_[i];
        spring.rate +=
            (omega * omega * (LoadTravel(motion, i) - spring.travel) - 2.0 * kDamping * omega * spring.rate) * seconds;
        if (motion.onGround) spring.rate += kLandingShare * std::max(0.0, motion.verticalSpeedLost);
        spring.travel += spring.rate * seconds;
        if (std::fabs(spring.travel) >= kSuspensionTravel) {  // on the stop
            spring.travel = std::copysign(kSuspensionTravel, spring.travel);
            spring.rate = 0.0;
        }

        const double radius = IsFront(i) ? kFrontWheelRadius : kRearWheelRadius;
        spin_[i] = motion.onGround ? motion.forwardSpeed / radius : spin_[i] * std::exp(-kFreeSpinDecay * seconds);
        spin_[i] = std::clamp(spin_[i], -kMaxSpin, kMaxSpin);

        if (i < wheels.size()) {
            wheels[i].steer = static_cast<float>(IsFront(i) ? steer : 0.0);
            wheels[i].suspension = static_cast<float>(spring.travel);
            wheels[i].spin = static_cast<float>(spin_[i]);
        }
    }
}

}  // namespace trendora::sim
