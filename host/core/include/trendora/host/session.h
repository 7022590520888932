// The game as plug-ins see it: a mode, and the server, local car and ball as actors.
// The host steps it once per physics tick; a simulation or a recording drives the values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pluginsdk/types.h"

namespace trendora::host {

struct Wheel {
    float steer = 0.0f;       // rad, positive to the right
    float suspension = 0.0f;  // uu of travel from rest
    float spin = 0.0f;        // rad/s
};

struct Actor {
    Vector location;
    Vector velocity;  // uu/s
    Vector rotation;  // pitch, yaw, roll in rad
    std::vector<Wheel> wheels;
    std::weak_ptr<Actor> ball;  // the server's ball
};

enum class GameMode { Freeplay, Training, Match, Menu };

const char* ModeName(GameMode mode);

class GameSession {
public:
    GameSession();

    GameMode Mode() const { return mode_; }
    void SetMode(GameMode mode) { mode_ = mode; }

    // Null in the menu and in an online match (the local player is not the server there).
    std::shared_ptr<Actor> Server() const;
    // Null in the menu and while the car is absent.
    std::shared_ptr<Actor> LocalCar() const;
    std::shared_ptr<Actor> Ball() const;

    // Presence of the car and the ball; an absent actor's wrappers read as null.
    // Taking an actor away gives it a new identity, so wrappers fetched before read as null.
    void SetCarPresent(bool present);
    void SetBallPresent(bool present);
    bool CarPresent() const { return carPresent_; }
    bool BallPresent() const { return ballPresent_; }

    // The actors themselves, present or not, for whatever drives them.
    Actor& CarState() { return *car_; }
    Actor& BallState() { return *ball_; }

private:
    GameMode mode_ = GameMode::Freeplay;
    bool carPresent_ = true;
    bool ballPresent_ = true;
    std::shared_ptr<Actor> server_;
    std::shared_ptr<Actor> car_;
    std::shared_ptr<Actor> ball_;
};

}  // namespace trendora::host
