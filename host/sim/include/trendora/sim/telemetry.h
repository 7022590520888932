// Recorded telemetry: a CSV of car and ball states over time, read whole before anything plays,
// and played back in simulated time with the rows interpolated to ticks.
// - Columns are found by their header name, in any order; unknown columns are ignored. Required:
//   time, car_x/y/z, car_vx/vy/vz, car_pitch/yaw/roll, ball_x/y/z, ball_vx/vy/vz.
// - All car fields of a row empty: no local car at that moment (demolished or absent); likewise
//   the ball. Every other field is a finite decimal number; time grows strictly from row to row.
// - A malformed file is refused as a whole with the number of the first offending line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pluginsdk/types.h"
#include "trendora/host/session.h"
#include "trendora/sim/wheels.h"

namespace trendora::sim {

struct TelemetryFrame {
    double time = 0.0;  // s
    bool hasCar = false;
    Vector carLocation;  // uu
    Vector carVelocity;  // uu/s
    Vector carRotation;  // pitch, yaw, roll in rad
    bool hasBall = false;
    Vector ballLocation;
    Vector ballVelocity;
};

struct Recording {
    std::vector<TelemetryFrame> frames;  // at least one, time strictly growing
    double Duration() const { return frames.empty() ? 0.0 : frames.back().time - frames.front().time; }
};

struct TelemetryError {
    std::size_t line = 0;  // 1 is the header; 0 when the file itself cannot be read
    std::string message;
};

struct TelemetryParse {
    Recording recording;
    std::optional<TelemetryError> error;  // set: the recording is empty and must not play
};

TelemetryParse ParseTelemetry(std::string_view text);
TelemetryParse ReadTelemetry(const std::filesystem::path& file);
// "FILE:LINE: message", or "FILE: message" when the file cannot be read.
std::string DescribeError(const std::filesystem::path& file, const TelemetryError& error);

// The state `seconds` after the first frame: interpolated between the frames around it, held at
// the earlier one across a gap the game cannot bridge (over a second, a replay cut) and where the
// car or the ball is missing on one side; clamped to the recording's ends.
TelemetryFrame SampleAt(const Recording& recording, double seconds);

// Plays a recording into the game session, looping at its end. The wheels are derived from the
// car's motion: spin from speed, steer from the change of yaw, suspension from vertical motion.
class Playback {
public:
    explicit Playback(Recording recording);

    // Puts the first frame into the session. `carWanted` and `ballWanted` hide either actor on
    // top of what the recording says.
    void Start(host::GameSession& session, bool carWanted, bool ballWanted);
    // Moves on by one tick of `seconds` and puts that moment into the session.
    void Step(host::GameSession& session, double seconds, bool carWanted, bool ballWanted);

    double Time() const { return time_; }  // s since the first frame
    const Recording& Source() const { return recording_; }
    bool CarRecorded() const { return current_.hasCar; }
    bool BallRecorded() const { return current_.hasBall; }

private:
    void Apply(host::GameSession& session, bool carWanted, bool ballWanted, double seconds);

    Recording recording_;
    double time_ = 0.0;
    TelemetryFrame current_;
    std::optional<TelemetryFrame> previous_;  // the last tick's sample, for the motion of the body
    WheelModel wheels_;
    double steer_ = 0.0;
};

}  // namespace trendora::sim
