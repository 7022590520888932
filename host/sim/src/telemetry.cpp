#include "trendora/sim/telemetry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <sstream>
#include <system_error>

#include "trendora/host/cvars.h"
#include "trendora/sim/arena.h"

namespace trendora::sim {
namespace {

// [SECTION] Columns

enum Column : std::size_t {
    kTime,
    kCarX,
    kCarY,
    kCarZ,
    kCarVx,
    kCarVy,
    kCarVz,
    kCarPitch,
    kCarYaw,
    kCarRoll,
    kBallX,
    kBallY,
    kBallZ,
    kBallVx,
    kBallVy,
    kBallVz,
    kColumnCount
};

constexpr std::array<std::string_view, kColumnCount> kColumnNames = {
    "time",    "car_x",    "car_y",  "car_z",  "car_vx", "car_vy",  "car_vz",  "car_pitch",
    "car_yaw", "car_roll", "ball_x", "ball_y", "ball_z", "ball_vx", "ball_vy", "ball_vz"};

constexpr std::size_t kFirstCar = kCarX, kEndCar = kBallX;
constexpr std::size_t kFirstBall = kBallX, kEndBall = kColumnCount;

constexpr double kMaxInterpolationGap = 1.0;  // s; longer gaps are cuts, not motion
constexpr double kMaxDerivedAccel = 5000.0;   // uu/s²: a kick-off reset is no acceleration
constexpr double kMinSteerSpeed = 100.0;      // uu/s: slower, a turn tells nothing of the steer
constexpr double kSteerRate = 6.0;            // rad/s at which the front wheels turn
constexpr double kOnSurface = 25.0;           // uu above the floor, or off a wall, still on the wheels

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(
            Trim(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// Lines with their numbers; a final line end gives no extra line.
std::vector<std::pair<std::size_t, std::string_view>> SplitLines(std::string_view text) {
    std::vector<std::pair<std::size_t, std::string_view>> lines;
    std::size_t number = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(number++, text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

TelemetryParse Refuse(std::size_t line, std::string message) { return {{}, TelemetryError{line, std::move(message)}}; }

Vector Vec3(const std::array<double, kColumnCount>& v, std::size_t first) {
    return {static_cast<float>(v[first]), static_cast<float>(v[first + 1]), static_cast<float>(v[first + 2])};
}

// [SECTION] Interpolation

double WrapAngle(double angle) { return std::remainder(angle, 2.0 * std::numbers::pi); }

float Mix(float a, float b, double t) { return static_cast<float>(a + (static_cast<double>(b) - a) * t); }
Vector Mix(const Vector& a, const Vector& b, double t) {
    return {Mix(a.X, b.X, t), Mix(a.Y, b.Y, t), Mix(a.Z, b.Z, t)};
}
// Angles take the short way round.
Vector MixAngles(const Vector& a, const Vector& b, double t) {
    auto mix = [t](float from, float to) {
        return static_cast<float>(WrapAngle(from + WrapAngle(static_cast<double>(to) - from) * t));
    };
    return {mix(a.X, b.X), mix(a.Y, b.Y), mix(a.Z, b.Z)};
}

bool OnSurface(const Vector& car) {
    return car.Z < kCarRestZ + kOnSurface || std::fabs(car.X) > kFieldHalfX - kCarHalfLength - kOnSurface ||
           std::fabs(car.Y) > kFieldHalfY - kCarHalfLength - kOnSurface;
}

double ForwardSpeed(const TelemetryFrame& frame) {
    const double pitch = frame.carRotation.X, yaw = frame.carRotation.Y;
    return frame.carVelocity.X * std::cos(pitch) * std::cos(yaw) +
           frame.carVelocity.Y * std::cos(pitch) * std::sin(yaw) + frame.carVelocity.Z * std::sin(pitch);
}

}  // namespace

// [SECTION] Reading

TelemetryParse ParseTelemetry(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const auto lines = SplitLines(text);
    if (lines.empty() || Trim(lines.front().second).empty()) return Refuse(1, "no header line");

    // Header: where each column is; unknown names are skipped.
    const auto header = SplitFields(lines.front().second);
    std::array<std::size_t, kColumnCount> where;
    where.fill(std::numeric_limits<std::size_t>::max());
    for (std::size_t index = 0; index < header.size(); ++index) {
        const auto known = std::find(kColumnNames.begin(), kColumnNames.end(), header[index]);
        if (known == kColumnNames.end()) continue;
        auto& slot = where[static_cast<std::size_t>(known - kColumnNames.begin())];
        if (slot != std::numeric_limits<std::size_t>::max()) {
            return Refuse(1, "column \"" + std::string(header[index]) + "\" appears twice");
        }
        slot = index;
    }
    for (std::size_t column = 0; column < kColumnCount; ++column) {
        if (where[column] == std::numeric_limits<std::size_t>::max()) {
            return Refuse(1, "no column \"" + std::string(kColumnNames[column]) + "\"");
        }
    }

    Recording recording;
    for (std::size_t at = 1; at < lines.size(); ++at) {
        const std::size_t number = lines[at].first;
        const std::string_view line = lines[at].second;
        if (Trim(line).empty()) continue;
        const auto fields = SplitFields(line);
        if (fields.size() != header.size()) {
            return Refuse(number, std::to_string(fields.size()) + " fields where the header has " +
                                      std::to_string(header.size()));
        }
        std::array<double, kColumnCount> values{};
        std::array<bool, kColumnCount> empty{};
        for (std::size_t column = 0; column < kColumnCount; ++column) {
            const std::string_view field = fields[where[column]];
            empty[column] = field.empty();
            if (field.empty()) continue;
            const std::optional<double> parsed = host::ParseNumber(field);
            if (!parsed) {
                return Refuse(number, std::string(kColumnNames[column]) + ": \"" + std::string(field) +
                                          "\" is not a finite number");
            }
            if (std::fabs(*parsed) > std::numeric_limits<float>::max()) {
                return Refuse(number,
                              std::string(kColumnNames[column]) + ": " + std::string(field) + " is out of range");
            }
            values[column] = *parsed;
        }
        if (empty[kTime]) return Refuse(number, "time is empty");
        auto group = [&](std::size_t first, std::size_t end, const char* what) -> std::optional<TelemetryParse> {
            const auto blanks = std::count(empty.begin() + static_cast<std::ptrdiff_t>(first),
                                           empty.begin() + static_cast<std::ptrdiff_t>(end), true);
            if (blanks != 0 && blanks != static_cast<std::ptrdiff_t>(end - first)) {
                return Refuse(number, std::string(what) + " fields are partly empty (all empty means no " + what + ")");
            }
            return std::nullopt;
        };
        if (auto refused = group(kFirstCar, kEndCar, "car")) return *refused;
        if (auto refused = group(kFirstBall, kEndBall, "ball")) return *refused;
        if (!recording.frames.empty() && values[kTime] <= recording.frames.back().time) {
            std::ostringstream message;
            message << "time " << fields[where[kTime]] << " does not come after the previous row's "
                    << recording.frames.back().time;
            return Refuse(number, message.str());
        }

        TelemetryFrame frame;
        frame.time = values[kTime];
        frame.hasCar = !empty[kCarX];
        frame.carLocation = Vec3(values, kCarX);
        frame.carVelocity = Vec3(values, kCarVx);
        frame.carRotation = Vec3(values, kCarPitch);
        frame.hasBall = !empty[kBallX];
        frame.ballLocation = Vec3(values, kBallX);
        frame.ballVelocity = Vec3(values, kBallVx);
        recording.frames.push_back(frame);
    }
    if (recording.frames.empty()) return Refuse(lines.size() + 1, "no data rows after the header");
    return {std::move(recording), std::nullopt};
}

TelemetryParse ReadTelemetry(const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) return Refuse(0, "is a folder, not a recording");
    std::ifstream in(file, std::ios::binary);
    if (!in) return Refuse(0, "cannot be read");
    // The stream buffer throws when a read fails underneath it (an I/O error, a device).
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception& failure) {
        return Refuse(0, std::string("cannot be read: ") + failure.what());
    }
    if (in.bad()) return Refuse(0, "cannot be read");
    return ParseTelemetry(text);
}

std::string DescribeError(const std::filesystem::path& file, const TelemetryError& error) {
    const std::string where = error.line == 0 ? file.string() : file.string() + ":" + std::to_string(error.line);
    return where + ": " + error.message;
}

// [SECTION] Sampling

TelemetryFrame SampleAt(const Recording& recording, double seconds) {
    const auto& frames = recording.frames;
    if (frames.empty()) return {};
    const double time = frames.front().time + std::max(0.0, seconds);
    auto next = std::upper_bound(frames.begin(), frames.end(), time,
                                 [](double t, const TelemetryFrame& frame) { return t < frame.time; });
    if (next == frames.begin()) return frames.front();
    const TelemetryFrame& a = *(next - 1);
    if (next == frames.end()) return a;
    const TelemetryFrame& b = *next;
    if (b.time - a.time > kMaxInterpolationGap) return a;

    const double t = (time - a.time) / (b.time - a.time);
    TelemetryFrame sample = a;
    sample.time = time;
    if (a.hasCar && b.hasCar) {
        sample.carLocation = Mix(a.carLocation, b.carLocation, t);
        sample.carVelocity = Mix(a.carVelocity, b.carVelocity, t);
        sample.carRotation = MixAngles(a.carRotation, b.carRotation, t);
    }
    if (a.hasBall && b.hasBall) {
        sample.ballLocation = Mix(a.ballLocation, b.ballLocation, t);
        sample.ballVelocity = Mix(a.ballVelocity, b.ballVelocity, t);
    }
    return sample;
}

// [SECTION] Playback

Playback::Playback(Recording recording) : recording_(std::move(recording)) {}

void Playback::Start(host::GameSession& session, bool carWanted, bool ballWanted) {
    time_ = 0.0;
    previous_.reset();
    wheels_.Reset();
    steer_ = 0.0;
    Apply(session, carWanted, ballWanted, 0.0);
}

void Playback::Step(host::GameSession& session, double seconds, bool carWanted, bool ballWanted) {
    time_ += seconds;
    const double duration = recording_.Duration();
    if (time_ > duration) {
        // Round again from the first frame; the jump back is no motion of the car.
        time_ = duration > 0.0 ? std::fmod(time_, duration) : 0.0;
        previous_.reset();
    }
    Apply(session, carWanted, ballWanted, seconds);
}

void Playback::Apply(host::GameSession& session, bool carWanted, bool ballWanted, double seconds) {
    current_ = SampleAt(recording_, time_);
    session.SetCarPresent(carWanted && current_.hasCar);
    session.SetBallPresent(ballWanted && current_.hasBall);
    host::Actor& ball = session.BallState();
    if (current_.hasBall) {
        ball.location = current_.ballLocation;
        ball.velocity = current_.ballVelocity;
    }
    host::Actor& car = session.CarState();
    if (!current_.hasCar) {
        previous_.reset();
        return;
    }
    car.location = current_.carLocation;
    car.velocity = current_.carVelocity;
    car.rotation = current_.carRotation;

    BodyMotion motion;
    motion.forwardSpeed = ForwardSpeed(current_);
    motion.onGround = OnSurface(current_.carLocation);
    if (previous_ && seconds > 0.0) {
        const double yawRate =
            WrapAngle(static_cast<double>(current_.carRotation.Y) - previous_->carRotation.Y) / seconds;
        const double wanted = std::fabs(motion.forwardSpeed) > kMinSteerSpeed
                                  ? std::atan(yawRate * kWheelBase / motion.forwardSpeed)
                                  : 0.0;
        steer_ += std::clamp(wanted - steer_, -kSteerRate * seconds, kSteerRate * seconds);
        motion.forwardAccel =
            std::clamp((motion.forwardSpeed - ForwardSpeed(*previous_)) / seconds, -kMaxDerivedAccel, kMaxDerivedAccel);
        motion.lateralAccel = std::clamp(motion.forwardSpeed * yawRate, -kMaxDerivedAccel, kMaxDerivedAccel);
        const double fallBefore = -static_cast<double>(previous_->carVelocity.Z);
        if (motion.onGround && fallBefore > 0.0) {
            motion.verticalSpeedLost =
                std::clamp(static_cast<double>(current_.carVelocity.Z) + fallBefore, 0.0, fallBefore);
        }
    }
    motion.steer = steer_;
    if (seconds > 0.0) wheels_.Step(motion, seconds, car.wheels);  // at the start the wheels stay as they are
    previous_ = current_;
}

}  // namespace trendora::sim
