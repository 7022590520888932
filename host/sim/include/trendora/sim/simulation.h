// A simulated freeplay: the ball bounces around the arena under gravity and the car drives after
// it on four wheels, steering, boosting and jumping as a player would, and hits it.
// - Deterministic: the same seed and the same tick lengths give the same session.
// - Reads the car and the ball from the session at every step, so values set by hand are where
//   the motion goes on from; keeps them within the arena and the speed limits (arena.h).
#pragma once

#include <cstdint>

#include "trendora/host/session.h"
#include "trendora/sim/random.h"
#include "trendora/sim/wheels.h"

namespace trendora::sim {

class Simulation {
public:
    explicit Simulation(std::uint64_t seed);

    // Starts over from a kick-off: ball at rest on the centre spot, car on a kick-off spot that
    // the seed picks, facing the ball.
    void Reset(host::GameSession& session);
    // Advances by one tick of `seconds`.
    void Step(host::GameSession& session, double seconds);

private:
    void StepBall(host::Actor& ball, double seconds);
    void StepCar(host::GameSession& session, double seconds);
    void Touch(host::Actor& car, host::Actor& ball);
    void Decide();

    Random random_;
    WheelModel wheels_;
    double steer_ = 0.0;          // rad, the front wheels' angle
    double decisionTimer_ = 0.0;  // s until the next change of plan
    double touchCooldown_ = 0.0;  // s until the car can hit the ball again
    double jumpCooldown_ = 0.0;   // s until the car may jump again
    bool boosting_ = false;
    bool wantsJump_ = false;
    double lead_ = 0.5;  // how far ahead of the ball the car aims, as a share of the time to reach it
};

}  // namespace trendora::sim
