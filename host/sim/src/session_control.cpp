#include "trendora/sim/session_control.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "trendora/host/cvars.h"

namespace trendora::sim {
namespace {

using host::Command;
using host::GameMode;

// [SECTION] Reading arguments

std::optional<float> ParseFloat(const std::string& word) {
    const std::optional<double> number = host::ParseNumber(word);
    if (!number || std::fabs(*number) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(*number);
}

// Three finite numbers from words 1 to 3.
std::optional<Vector> ParseVector(const Command& words) {
    if (words.size() != 4) return std::nullopt;
    const auto x = ParseFloat(words[1]), y = ParseFloat(words[2]), z = ParseFloat(words[3]);
    if (!x || !y || !z) return std::nullopt;
    return Vector{*x, *y, *z};
}

template <typename Integer>
std::optional<Integer> ParseInteger(const std::string& word) {
    Integer value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 10);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::optional<bool> ParseSwitch(const Command& words) {
    if (words.size() != 2 || (words[1] != "0" && words[1] != "1")) return std::nullopt;
    return words[1] == "1";
}

std::optional<GameMode> ParseMode(const Command& words) {
    if (words.size() != 2) return std::nullopt;
    for (GameMode mode : {GameMode::Freeplay, GameMode::Training, GameMode::Match, GameMode::Menu}) {
        if (words[1] == host::ModeName(mode)) return mode;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<SessionControl> SessionControl::Install(host::Host& host, std::uint64_t seed) {
    auto control = std::make_shared<SessionControl>(host, seed);
    host.SetSessionDriver([control](host::GameSession& session, double seconds) { control->Drive(session, seconds); });
    control->AddCommands(control);
    return control;
}

SessionControl::SessionControl(host::Host& host, std::uint64_t seed) : host_(host), seed_(seed), simulation_(seed) {
    simulation_.Reset(host_.Session());
}

void SessionControl::Play(Recording recording) {
    playback_.emplace(std::move(recording));
    playback_->Start(host_.Session(), carWanted_, ballWanted_);
    ClearTrails();
}

void SessionControl::Reseed(std::uint64_t seed) {
    seed_ = seed;
    simulation_ = Simulation(seed);
    if (!playback_) {
        simulation_.Reset(host_.Session());
        simulationTime_ = 0.0;
        ClearTrails();
    }
}

double SessionControl::Time() const { return playback_ ? playback_->Time() : simulationTime_; }

void SessionControl::Drive(host::GameSession& session, double seconds) {
    if (paused_) return;
    if (playback_) {
        const double before = playback_->Time();
        playback_->Step(session, seconds, carWanted_, ballWanted_);
        if (playback_->Time() < before) ClearTrails();  // round again: no way leads back to the start
    } else {
        simulation_.Step(session, seconds);
        simulationTime_ += seconds;
    }
    RecordTrails();
}

void SessionControl::ApplyPresence() {
    host::GameSession& session = host_.Session();
    session.SetCarPresent(carWanted_ && (!playback_ || playback_->CarRecorded()));
    session.SetBallPresent(ballWanted_ && (!playback_ || playback_->BallRecorded()));
}

// [SECTION] The scene

namespace {

constexpr double kTrailSeconds = 1.0;

host::ScenePoint ToScene(const Vector& v) { return {v.X, v.Y, v.Z}; }

}  // namespace

void SessionControl::ClearTrails() {
    carTrails_.clear();
    ballTrail_.clear();
}

void SessionControl::RecordTrails() {
    const double now = Time();
    auto extend = [now](Trail& trail, bool present, const Vector& at) {
        if (!present) {
            trail.clear();  // a car that comes back after a demolition starts a new way
            return;
        }
        trail.push_back({now, ToScene(at)});
        while (!trail.empty() && trail.front().time < now - kTrailSeconds) trail.pop_front();
    };
    host::GameSession& session = host_.Session();
    carTrails_.resize(1);
    extend(carTrails_[0], session.CarPresent(), session.CarState().location);
    extend(ballTrail_, session.BallPresent(), session.BallState().location);
}

host::SceneState SessionControl::Scene() const {
    host::GameSession& session = host_.Session();
    host::SceneState scene;
    scene.time = Time();
    scene.mode = playback_ ? "recording" : host::ModeName(session.Mode());
    scene.paused = paused_;
    scene.ballPresent = session.BallPresent();
    scene.ball = ToScene(session.BallState().location);
    auto points = [](const Trail& trail) {
        std::vector<host::ScenePoint> out;
        out.reserve(trail.size());
        for (const TrailPoint& point : trail) out.push_back(point.at);
        return out;
    };
    scene.ballTrail = points(ballTrail_);
    host::SceneCar car;
    car.local = true;
    car.present = session.CarPresent();
    car.location = ToScene(session.CarState().location);
    car.yaw = session.CarState().rotation.Y;
    if (!carTrails_.empty()) car.trail = points(carTrails_[0]);
    scene.cars.push_back(std::move(car));
    return scene;
}

// [SECTION] Commands

void SessionControl::AddCommands(const std::shared_ptr<SessionControl>& self) {
    host::Host* host = &host_;
    // Each command: its usage, and a body that answers whether the words were right. Wrong words
    // get one notice line and leave everything as it was.
    auto add = [host](const std::string& name, const std::string& usage, std::function<bool(const Command&)> body) {
        host->AddCommand(name, usage, [host, name, usage, body](const Command& words) {
            if (!body(words)) host->Print(host::Stream::Notice, name + ": expected " + usage + "; nothing changed");
        });
    };
    auto session = [host]() -> host::GameSession& { return host->Session(); };

    add("sim_mode", "sim_mode freeplay|training|match|menu", [session](const Command& words) {
        const auto mode = ParseMode(words);
        if (mode) session().SetMode(*mode);
        return mode.has_value();
    });
    add("sim_pause", "sim_pause 0|1 (1 freezes the car and the ball where they are)", [self](const Command& words) {
        const auto on = ParseSwitch(words);
        if (on) self->SetPaused(*on);
        return on.has_value();
    });
    struct VectorCommand {
        const char* name;
        const char* what;
        Vector host::Actor::*member;
        bool car;
    };
    for (const VectorCommand& command :
         {VectorCommand{"sim_car_location", "X Y Z (uu)", &host::Actor::location, true},
          VectorCommand{"sim_car_velocity", "X Y Z (uu/s)", &host::Actor::velocity, true},
          VectorCommand{"sim_ball_location", "X Y Z (uu)", &host::Actor::location, false},
          VectorCommand{"sim_ball_velocity", "X Y Z (uu/s)", &host::Actor::velocity, false}}) {
        add(command.name, std::string(command.name) + " " + command.what + ", three finite numbers",
            [session, command](const Command& words) {
                const auto value = ParseVector(words);
                if (!value) return false;
                host::Actor& actor = command.car ? session().CarState() : session().BallState();
                actor.*command.member = *value;
                return true;
            });
    }
    add("sim_wheels", "sim_wheels N, the number of wheels from 0 to 4", [session](const Command& words) {
        const auto count = words.size() == 2 ? ParseInteger<int>(words[1]) : std::nullopt;
        if (!count || *count < 0 || *count > kWheelCount) return false;
        session().CarState().wheels.resize(static_cast<std::size_t>(*count));
        return true;
    });
    add("sim_wheel", "sim_wheel I STEER SUSPENSION SPIN, a wheel the car has and three finite numbers (rad, uu, rad/s)",
        [session](const Command& words) {
            auto& wheels = session().CarState().wheels;
            const auto index = words.size() == 5 ? ParseInteger<std::size_t>(words[1]) : std::nullopt;
            if (!index || *index >= wheels.size()) return false;
            const auto steer = ParseFloat(words[2]), suspension = ParseFloat(words[3]), spin = ParseFloat(words[4]);
            if (!steer || !suspension || !spin) return false;
            wheels[*index] = {*steer, *suspension, *spin};
            return true;
        });
    add("sim_car", "sim_car 0|1 (0 takes the local car away)", [self](const Command& words) {
        const auto on = ParseSwitch(words);
        if (!on) return false;
        self->carWanted_ = *on;
        self->ApplyPresence();
        return true;
    });
    add("sim_ball", "sim_ball 0|1 (0 takes the ball away)", [self](const Command& words) {
        const auto on = ParseSwitch(words);
        if (!on) return false;
        self->ballWanted_ = *on;
        self->ApplyPresence();
        return true;
    });
    add("sim_seed", "sim_seed N, a whole number from 0 to 18446744073709551615", [self](const Command& words) {
        const auto seed = words.size() == 2 ? ParseInteger<std::uint64_t>(words[1]) : std::nullopt;
        if (seed) self->Reseed(*seed);
        return seed.has_value();
    });
}

}  // namespace trendora::sim
