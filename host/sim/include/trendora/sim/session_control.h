// The development host's game session at work: a simulated freeplay, or a recorded match, drives
// the car and the ball every tick, and the sim_* console commands steer it by hand.
// - Install puts the driver and the commands on a host; the host keeps the control alive through
//   them, so it lives as long as the host does.
// - Every command refuses bad arguments with one notice line and changes nothing then.
// - Paused, nothing moves and values set by hand stay; ticks and the player-input event go on.
// - A recording plays at a pace of 0.25 to 4 times (ticks stay 120 a second of game time), can be
//   sought to any moment (a break: the wheels settle, nothing is interpolated across) and may stop
//   at an end; without one it plays round and round.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trendora/host/host_console.h"
#include "trendora/host/host_frames.h"
#include "trendora/sim/simulation.h"
#include "trendora/sim/telemetry.h"
#include "trendora/support/scene.h"

namespace trendora::sim {

inline constexpr std::uint64_t kDefaultSeed = 1;
inline constexpr double kMinSpeed = 0.25;
inline constexpr double kMaxSpeed = 4.0;

class SessionControl {
public:
    static std::shared_ptr<SessionControl> Install(host::HostConsole& console, host::HostFrames& frames,
                                                   std::uint64_t seed = kDefaultSeed);

    // Plays a recording instead of the simulation, `player`'s car as the local car, from its first
    // frame, round and round.
    void Play(Recording recording, std::size_t player = 0);
    // Jumps to `seconds` of the recording; false without one, or outside it.
    bool Seek(double seconds);
    // Stops playing at `seconds` of the recording (the end of a window), or never.
    void SetEnd(std::optional<double> seconds);
    // The pace through a recording, kMinSpeed to kMaxSpeed.
    bool SetSpeed(double speed);
    double Speed() const { return speed_; }
    // Starts the simulation over from a kick-off with a new seed.
    void Reseed(std::uint64_t seed);
    void SetPaused(bool paused) { paused_ = paused; }
    bool Paused() const { return paused_; }
    std::uint64_t Seed() const { return seed_; }
    const Playback* CurrentPlayback() const { return playback_ ? &*playback_ : nullptr; }
    // Seconds of session time: the recording's time while one plays, else the simulation's own.
    double Time() const;
    // "time T clock C": session time and the match clock ("-" without one).
    std::string TimeLine() const;
    // "time T car X Y Z VX VY VZ ball X Y Z VX VY VZ", "-" for each field of an absent body.
    std::string StateLine() const;
    // What the backdrop shows: the ball and every car the session knows, with the last second of
    // their way. Read once per frame.
    support::SceneState Scene() const;

    SessionControl(host::HostConsole& console, host::HostFrames& frames, std::uint64_t seed);  // use Install

private:
    friend struct SessionCommands;  // the sim_* commands (session_control.cpp)
    void Drive(host::GameSession& session, double seconds);
    void AddCommands(const std::shared_ptr<SessionControl>& self);
    // Shows or hides the car and the ball as the user wants and the recording allows.
    void ApplyPresence();
    // Adds this tick's places to the trails and drops what is older than a second.
    void RecordTrails();
    void ClearTrails();

    struct TrailPoint {
        double time;
        support::ScenePoint at;
    };
    using Trail = std::deque<TrailPoint>;

    host::HostConsole& console_;
    host::HostFrames& frames_;
    std::uint64_t seed_;
    Simulation simulation_;
    std::optional<Playback> playback_;
    bool paused_ = false;
    bool carWanted_ = true;
    bool ballWanted_ = true;
    double simulationTime_ = 0.0;  // s since the simulation's last kick-off
    double speed_ = 1.0;
    bool seeking_ = false;          // from a seek until the next tick
    std::vector<Trail> carTrails_;  // one per car of the scene, in its order
    Trail ballTrail_;
};

}  // namespace trendora::sim
