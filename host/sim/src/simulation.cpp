#include "trendora/sim/simulation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "trendora/sim/angle.h"
#include "trendora/sim/arena.h"

namespace trendora::sim {
namespace {

// [SECTION] Measures of the motion

constexpr double kThrottleTopSpeed = 1410.0;  // uu/s reached without boost
constexpr double kThrottleAccel = 1600.0;     // uu/s² from rest, falling to 160 near the top speed
constexpr double kBoostAccel = 991.67;
constexpr double kBrakeAccel = 3500.0;
constexpr double kCoastAccel = 525.0;
constexpr double kSteerGain = 2.5;     // rad of steer per rad of heading error
constexpr double kSlideError = 1.2;    // rad of heading error that starts a powerslide
constexpr double kSlideSpeed = 400.0;  // uu/s held through a powerslide
constexpr double kSlideYawRate = 2.5;  // rad/s, the fastest a powerslide turns
constexpr double kJumpReach = 700.0;   // uu: a ball this close in the plane, and high, is jumped at
constexpr double kJumpHeight = 250.0;
constexpr double kJumpCooldown = 1.5;  // s
constexpr double kBallDrag = 0.0305;   // 1/s
constexpr double kBallRestitution = 0.6;
constexpr double kBallRolling = 0.25;          // 1/s of speed lost rolling on the floor
constexpr double kBallSettle = 40.0;           // uu/s: a slower bounce stops
constexpr double kReach = kBallRadius + 75.0;  // car centre to ball centre at a touch
constexpr double kTouchCooldown = 0.25;        // s
constexpr double kWallTurnRate = 4.0;          // rad/s at which a car against a wall turns along it

struct Vec {
    double x = 0.0, y = 0.0, z = 0.0;
};

Vec FromVector(const Vector& v) { return {v.X, v.Y, v.Z}; }
Vector ToVector(const Vec& v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }
double Length(const Vec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vec Scaled(const Vec& v, double k) { return {v.x * k, v.y * k, v.z * k}; }

Vec Limited(const Vec& v, double maxLength) {
    const double length = Length(v);
    return length > maxLength ? Scaled(v, maxLength / length) : v;
}

// Keeps a centre `margin` off the walls and the corner walls; a speed into the wall met is
// answered by `bounce` (0 stops it). The wall's inward normal when one was reached.
std::optional<support::FloorPoint> KeepInside(Vec& p, Vec& v, double margin, double bounce) {
    const support::KeptInside kept = support::KeepInsideWalls({p.x, p.y}, margin);
    if (!kept.wall) return std::nullopt;
    p.x = kept.point.x;
    p.y = kept.point.y;
    const support::FloorPoint& n = *kept.wall;
    const double into = v.x * n.x + v.y * n.y;
    if (into < 0.0) {
        v.x -= (1.0 + bounce) * into * n.x;
        v.y -= (1.0 + bounce) * into * n.y;
    }
    return kept.wall;
}

// Of the two headings along a wall (given by its normal), the one nearer to `toward`.
double AlongWall(const support::FloorPoint& normal, double toward) {
    const double a = std::atan2(normal.x, -normal.y);
    const double b = WrapAngle(a - std::numbers::pi);
    return std::fabs(WrapAngle(toward - a)) <= std::fabs(WrapAngle(toward - b)) ? a : b;
}

}  // namespace

Simulation::Simulation(std::uint64_t seed) : random_(seed) {}

void Simulation::Reset(host::GameSession& session) {
    static constexpr double kKickoffSpots[][2] = {
        {-2048.0, -2560.0}, {2048.0, -2560.0}, {-256.0, -3840.0}, {256.0, -3840.0}, {0.0, -4608.0}};
    const auto& spot = kKickoffSpots[random_.Below(std::size(kKickoffSpots))];
    host::Actor& car = session.CarState();
    car.location = ToVector({spot[0], spot[1], kCarRestZ});
    car.velocity = {};
    car.rotation = {0.0f, static_cast<float>(std::atan2(-spot[1], -spot[0])), 0.0f};
    for (host::Wheel& wheel : car.wheels) wheel = {};
    host::Actor& ball = session.BallState();
    ball.location = ToVector({0.0, 0.0, kBallRestZ});
    ball.velocity = {};
    wheels_.Reset();
    steer_ = 0.0;
    decisionTimer_ = 0.0;
    touchCooldown_ = 0.0;
    jumpCooldown_ = 0.0;
    boosting_ = true;  // a kick-off is always boosted
    wantsJump_ = false;
    lead_ = 0.5;
}

void Simulation::Step(host::GameSession& session, double seconds) {
    if (session.BallPresent()) StepBall(session.BallState(), seconds);
    StepCar(session, seconds);
    touchCooldown_ = std::max(0.0, touchCooldown_ - seconds);
    jumpCooldown_ = std::max(0.0, jumpCooldown_ - seconds);
    if (session.BallPresent() && session.CarPresent()) Touch(session.CarState(), session.BallState());
}

// [SECTION] Ball

void Simulation::StepBall(host::Actor& ball, double seconds) {
    Vec p = FromVector(ball.location);
    Vec v = FromVector(ball.velocity);
    v.z -= kGravity * seconds;
    v = Scaled(v, 1.0 - kBallDrag * seconds);
    p = {p.x + v.x * seconds, p.y + v.y * seconds, p.z + v.z * seconds};

    if (p.z <= kBallRestZ) {
        p.z = kBallRestZ;
        if (v.z < 0.0) v.z = -v.z * kBallRestitution;
        if (v.z < kBallSettle) v.z = 0.0;
        const double rolling = std::exp(-kBallRolling * seconds);
        v.x *= rolling;
        v.y *= rolling;
    }
    const double top = kCeiling - kBallRadius;
    if (p.z > top) {
        p.z = top;
        if (v.z > 0.0) v.z = -v.z * kBallRestitution;
    }
    KeepInside(p, v, kBallRadius, kBallRestitution);

    ball.location = ToVector(p);
    ball.velocity = ToVector(Limited(v, kMaxBallSpeed));
}

// [SECTION] Car

void Simulation::Decide() {
    decisionTimer_ = random_.Between(0.8, 2.5);
    boosting_ = random_.Chance(0.45);
    wantsJump_ = random_.Chance(0.4);
    lead_ = random_.Between(0.2, 0.9);
}

void Simulation::StepCar(host::GameSession& session, double seconds) {
    host::Actor& car = session.CarState();
    const host::Actor* ball = session.BallPresent() ? &session.BallState() : nullptr;
    decisionTimer_ -= seconds;
    if (decisionTimer_ <= 0.0) Decide();

    Vec p = FromVector(car.location);
    const Vec v = FromVector(car.velocity);
    double yaw = car.rotation.Y;
    const double forward = v.x * std::cos(yaw) + v.y * std::sin(yaw);
    double vz = std::clamp(v.z, -kMaxCarSpeed, kMaxCarSpeed);
    const bool onGround = p.z <= kCarRestZ + 0.5;

    // The target: where the ball will be a little later, or the centre spot without a ball.
    Vec target;
    if (ball) {
        const double reachTime = std::min(1.5, lead_ * std::hypot(ball->location.X - p.x, ball->location.Y - p.y) /
                                                   std::max(std::fabs(forward), 800.0));
        target = {ball->location.X + ball->velocity.X * reachTime, ball->location.Y + ball->velocity.Y * reachTime,
                  0.0};
        const support::FloorPoint kept = support::KeepInsideWalls({target.x, target.y}, kBallRadius).point;
        target.x = kept.x;
        target.y = kept.y;
    }
    const double error = WrapAngle(std::atan2(target.y - p.y, target.x - p.x) - yaw);

    double newForward = forward;
    double yawRate = 0.0;
    double verticalSpeedLost = 0.0;
    if (onGround) {
        // Steering: the wheels follow the heading error within the lock; a large error turns the
        // car in a powerslide, much faster than the wheels alone would.
        const double lock = MaxSteer(forward);
        const double command = std::clamp(kSteerGain * error, -lock, lock);
        steer_ += std::clamp(command - steer_, -kSteerRate * seconds, kSteerRate * seconds);
        const bool slide = std::fabs(error) > kSlideError;
        const double wheelYawRate = forward * std::tan(steer_) / kWheelBase;
        // A slide turns even a car stopped against a wall, which the wheels alone could not.
        const double slideRate = kSlideYawRate * std::clamp(std::fabs(forward) / kSlideSpeed, 0.4, 1.0);
        yawRate = slide ? std::copysign(slideRate, error) : wheelYawRate;

        // Throttle and boost toward the speed the plan wants.
        const bool boost = boosting_ && !slide;
        const double wanted = slide ? kSlideSpeed : (boost ? kMaxCarSpeed : kThrottleTopSpeed);
        if (forward < wanted) {
            double accel = boost ? kBoostAccel : 0.0;
            if (forward < kThrottleTopSpeed) {
                accel += 160.0 + (kThrottleAccel - 160.0) * (1.0 - std::max(0.0, forward) / kThrottleTopSpeed);
            }
            newForward = std::min(wanted, forward + accel * seconds);
        } else {
            const double accel = forward - wanted > 300.0 ? kBrakeAccel : kCoastAccel;
            newForward = std::max(wanted, forward - accel * seconds);
        }

        vz = 0.0;
        if (ball && wantsJump_ && jumpCooldown_ <= 0.0 && ball->location.Z > kJumpHeight &&
            std::hypot(ball->location.X - p.x, ball->location.Y - p.y) < kJumpReach) {
            vz = random_.Between(450.0, 800.0);
            jumpCooldown_ = kJumpCooldown;
        }
    } else {
        // In the air the car keeps its heading and speed; the wheels straighten.
        steer_ += std::clamp(-steer_, -kSteerRate * seconds, kSteerRate * seconds);
        vz -= kGravity * seconds;
    }

    yaw = WrapAngle(yaw + yawRate * seconds);
    p.z += vz * seconds;
    if (p.z < kCarRestZ) {
        verticalSpeedLost = std::max(0.0, -vz);
        p.z = kCarRestZ;
        vz = 0.0;
    }
    p.z = std::min(p.z, kCeiling - kCarRestZ);
    // The whole velocity stays within the car's top speed.
    const double total = std::hypot(newForward, vz);
    if (total > kMaxCarSpeed) newForward = std::copysign(std::sqrt(kMaxCarSpeed * kMaxCarSpeed - vz * vz), newForward);

    Vec velocity{newForward * std::cos(yaw), newForward * std::sin(yaw), vz};
    p.x += velocity.x * seconds;
    p.y += velocity.y * seconds;
    // Against a wall (a corner's too) the car slides along it and turns that way, toward its target.
    const double toTarget = std::atan2(target.y - p.y, target.x - p.x);
    if (const std::optional<support::FloorPoint> wall = KeepInside(p, velocity, kCarHalfLength, 0.0)) {
        const double turn = WrapAngle(AlongWall(*wall, toTarget) - yaw);
        yaw = WrapAngle(yaw + std::clamp(turn, -kWallTurnRate * seconds, kWallTurnRate * seconds));
    }
    const double keptForward = velocity.x * std::cos(yaw) + velocity.y * std::sin(yaw);

    car.location = ToVector(p);
    car.velocity = ToVector(velocity);
    car.rotation = {0.0f, static_cast<float>(yaw), 0.0f};

    BodyMotion motion;
    motion.forwardSpeed = keptForward;
    motion.steer = steer_;
    motion.forwardAccel = (keptForward - forward) / seconds;
    motion.lateralAccel = keptForward * yawRate;
    motion.verticalSpeedLost = verticalSpeedLost;
    motion.onGround = p.z <= kCarRestZ + 0.5;
    wheels_.Step(motion, seconds, car.wheels);
}

// [SECTION] Touches

void Simulation::Touch(host::Actor& car, host::Actor& ball) {
    if (touchCooldown_ > 0.0) return;
    const Vec c = FromVector(car.location);
    const Vec b = FromVector(ball.location);
    const Vec apart{b.x - c.x, b.y - c.y, b.z - c.z};
    const double distance = Length(apart);
    if (distance >= kReach) return;
    // The ball leaves along the line from the car, lifted a little, faster the faster the car came.
    Vec direction = distance > 1e-3 ? Scaled(apart, 1.0 / distance) : Vec{0.0, 0.0, 1.0};
    direction.z = std::max(direction.z, 0.0) + random_.Between(0.1, 0.6);
    direction = Scaled(direction, 1.0 / Length(direction));
    const double strength = 1.4 * Length(FromVector(car.velocity)) + random_.Between(300.0, 900.0);
    const Vec before = FromVector(ball.velocity);
    const Vec after{direction.x * strength + 0.2 * before.x, direction.y * strength + 0.2 * before.y,
                    direction.z * strength + 0.2 * before.z};
    ball.velocity = ToVector(Limited(after, kMaxBallSpeed));
    touchCooldown_ = kTouchCooldown;
}

}  // namespace trendora::sim
