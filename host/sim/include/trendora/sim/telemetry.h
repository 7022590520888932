// Recorded telemetry: a match of every player's car and the ball over time, read whole before
// anything plays, and played back in simulated time with the frames interpolated to ticks.
//
// Two formats, told apart by their content:
// - The replay viewer's positions JSON: one object with `frames` ([delta, clock, time] each),
//   `ball` ([x, y, z] each), `players` (one list per player of [x, y, z, pitch, yaw, roll, flag];
//   all six numbers -100 while the car is demolished or absent), `names` and `colors` (one per
//   player: 0 blue, 1 orange). Every list of frames has the same length.
// - Our CSV: columns found by their header name, in any order, unknown ones ignored. Required:
//   time, car_x/y/z, car_pitch/yaw/roll, ball_x/y/z; optional: car_vx/vy/vz and ball_vx/vy/vz
//   (derived from the positions when absent), clock. All car fields of a row empty: no car at that
//   moment; likewise the ball. One unnamed car, without a team.
//
// What the files leave to the reader:
// - A position repeated exactly in consecutive frames for less than kShortHold is one network
//   update held, played as the straight line between the updates around it; a longer repeat (a
//   kick-off countdown) stays as recorded.
// - A break (a gap of over kMaxInterpolationGap, a jump no car or ball can make, a demolition) is
//   never interpolated across; velocities not in the file are central differences of the
//   positions, one-sided at a break.
// - A malformed file is refused as a whole, naming where: the line of a CSV, the JSON path
//   (`players[2][517]`) of a positions file. So are times no match has: not strictly growing once
//   counted from the first, or more than kMaxRecordingSpan after it; and UTF-16 text.
// - The text is read as it comes, never held whole, and refused at the first line that cannot be a
//   recording: memory stays within a small multiple of the file's size. Files of
//   kMaxRecordingBytes or more are refused (unread when the folder tells their size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pluginsdk/types.h"
#include "trendora/host/result.h"
#include "trendora/host/session.h"
#include "trendora/sim/wheels.h"

namespace trendora::sim {

inline constexpr std::uintmax_t kMaxRecordingBytes = 100'000'000;
inline constexpr double kShortHold = 0.25;             // s
inline constexpr double kMaxInterpolationGap = 1.0;    // s; longer gaps are cuts, not motion
inline constexpr double kMaxRecordingSpan = 86'400.0;  // s from the first frame to the last: a day
inline constexpr std::size_t kMaxRecordedPlayers = 64;

// One body (a car or the ball) in one frame.
struct BodyState {
    bool present = false;
    bool breakBefore = false;  // nothing joins this frame to the one before
    Vector location;           // uu
    Vector velocity;           // uu/s
    Vector rotation;           // pitch, yaw, roll in rad (cars)
};

struct TelemetryFrame {
    double time = 0.0;            // s since the first frame
    std::optional<double> clock;  // the match clock, s left, when the file carries it
    BodyState ball;
    std::vector<BodyState> cars;  // one per player, in the recording's order
};

struct RecordedPlayer {
    std::string name;  // empty when the file names none
    int team = -1;     // 0 blue, 1 orange, -1 unknown
};

struct Recording {
    // At least one, time strictly growing from 0. A deque grows without copying what it holds.
    std::deque<TelemetryFrame> frames;
    std::vector<RecordedPlayer> players;  // at least one; as many as every frame has cars
    double Duration() const { return frames.empty() ? 0.0 : frames.back().time; }
};

struct TelemetryError {
    std::size_t line = 0;  // CSV: 1 is the header; 0 when not about a line
    std::string path;      // JSON: where, such as players[2][517]; empty when not about a place
    std::string message;
};

// The recording, or where and why the file is none.
using TelemetryParse = host::Result<Recording, TelemetryError>;

// Either format, by the first character after a byte-order mark and white space: `{` or `[` is
// JSON. UTF-16 text is refused.
TelemetryParse ParseTelemetry(std::string_view text);
// The same from a file. `waiting`, when given, is called (from another thread) when the file has
// given nothing for a second, such as a named pipe without a writer yet; the reading goes on when
// one comes. `stopped`, when given, is asked whenever a signal interrupts the opening or a read:
// true ends the reading there, with an error ("stopped while reading").
TelemetryParse ReadTelemetry(const std::filesystem::path& file, const std::function<void()>& waiting = {},
                             const std::function<bool()>& stopped = {});
// "FILE:LINE: message", "FILE: PATH: message", or "FILE: message".
std::string DescribeError(const std::filesystem::path& file, const TelemetryError& error);

// The state `seconds` after the first frame, every body interpolated between the frames around it
// unless a break or an absence lies between them (then held at the earlier frame); clamped to the
// recording's ends. The clock is the earlier frame's.
TelemetryFrame SampleAt(const Recording& recording, double seconds);

// A time as typed, within the recording: a hair past its end (the end's time in decimals) is the end.
std::optional<double> WithinRecording(const Recording& recording, double seconds);
// Recording times as typed: seconds ("95", "95.5") or minutes and seconds ("3:00", "1:05.5").
std::optional<double> ParseRecordingTime(std::string_view text);
// "m:ss.s", such as "6:44.2".
std::string FormatRecordingTime(double seconds);
// A player by index ("2") or by name in any case ("orange 2").
std::optional<std::size_t> FindPlayer(const Recording& recording, std::string_view which);
// The first moment after the first kick-off (the end of the player's first rest of kShortHold or
// longer, or the start) where the player's car moves faster than `speed`.
std::optional<double> LivelyMoment(const Recording& recording, std::size_t player, double speed = 1000.0);

// Plays a recording into the game session: one player's car as the local car, the ball. The
// wheels are derived from the car's motion: spin from speed, steer from the change of yaw,
// suspension from vertical motion. Seeks, the start and a loop restart are breaks: the wheels
// settle as after a kick-off.
class Playback {
public:
    explicit Playback(Recording recording, std::size_t player = 0);

    // Where playing stops and holds; without one it loops from the start at the end.
    void SetEnd(std::optional<double> end) { end_ = end; }
    std::optional<double> End() const { return end_; }
    // Puts the moment `seconds` after the first frame into the session, as a break.
    // `carWanted` and `ballWanted` hide either actor on top of what the recording says.
    void Seek(host::GameSession& session, double seconds, bool carWanted, bool ballWanted);
    // Moves on by `seconds` of recording time and puts that moment into the session.
    void Step(host::GameSession& session, double seconds, bool carWanted, bool ballWanted);

    double Time() const { return time_; }  // s since the first frame
    bool AtEnd() const { return end_ && time_ >= *end_; }
    std::size_t Player() const { return player_; }
    const Recording& Source() const { return recording_; }
    const TelemetryFrame& Current() const { return current_; }  // every body at Time()
    bool CarRecorded() const { return player_ < current_.cars.size() && current_.cars[player_].present; }
    bool BallRecorded() const { return current_.ball.present; }

private:
    void Apply(host::GameSession& session, bool carWanted, bool ballWanted, double seconds);

    Recording recording_;
    std::size_t player_;
    std::optional<double> end_;
    double time_ = 0.0;
    TelemetryFrame current_;
    std::optional<BodyState> previous_;  // the last tick's local car, for the motion of the body
    WheelModel wheels_;
    double steer_ = 0.0;
};

}  // namespace trendora::sim
