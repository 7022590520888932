/*
 * Holds one server, car and ball, and hands each out only when the mode and its presence flag
 * allow; otherwise the getters return null. Plug-ins hold actors weakly, so an actor taken away is
 * replaced by a copy to make their handles expire.
 */
#include "trendora/host/session.h"

namespace trendora::host {

const char* ModeName(GameMode mode) {
    switch (mode) {
        case GameMode::Freeplay:
            return "freeplay";
        case GameMode::Training:
            return "training";
        case GameMode::Match:
            return "match";
        case GameMode::Menu:
            return "menu";
    }
    return "?";
}

GameSession::GameSession()
    : server_(std::make_shared<Actor>()), car_(std::make_shared<Actor>()), ball_(std::make_shared<Actor>()) {
    car_->wheels.resize(4);
    car_->location = {0.0f, -4608.0f, 17.0f};
    ball_->location = {0.0f, 0.0f, 93.15f};
    server_->ball = ball_;
}

std::shared_ptr<Actor> GameSession::Server() const {
    if (mode_ == GameMode::Menu || mode_ == GameMode::Match) return nullptr;
    return server_;
}

std::shared_ptr<Actor> GameSession::LocalCar() const {
    if (mode_ == GameMode::Menu || !carPresent_) return nullptr;
    return car_;
}

std::shared_ptr<Actor> GameSession::Ball() const {
    if (mode_ == GameMode::Menu || !ballPresent_) return nullptr;
    return ball_;
}

void GameSession::SetCarPresent(bool present) {
    // The copy keeps the car's state for its return, while handles to the old one expire once its
    // last owner lets go.
    if (carPresent_ && !present) car_ = std::make_shared<Actor>(*car_);
    carPresent_ = present;
}

void GameSession::SetBallPresent(bool present) {
    if (ballPresent_ && !present) ball_ = std::make_shared<Actor>(*ball_);
    ballPresent_ = present;
    // Comes after the replacement, so that a returning ball is linked as the new object.
    server_->ball = present ? ball_ : std::weak_ptr<Actor>();
}

}  // namespace trendora::host
