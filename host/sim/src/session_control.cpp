/*
 * Drives the host's session from one of two sources, the simulation or a recording being played,
 * and answers the console commands that steer them. Install hooks Drive into the host's frames and
 * adds the commands; from then on a tick advances the source in charge, unless paused, and extends
 * the trails that Scene hands out. Points in the trails carry the time of their source, so code
 * that makes that time jump must clear them. Command handlers parse their words before they change
 * anything and return an Outcome, which AddCommands turns into a notice and the command's success.
 * The wishes carWanted_ and ballWanted_ are kept apart from what the recording holds, and a body
 * is present when both agree.
 */
#include "trendora/sim/session_control.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "trendora/game_events.h"
#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::sim {
namespace {

using host::Command;
using host::GameMode;

// [SECTION] Reading arguments

std::optional<float> ParseFloat(const std::string& word) {
    // Read as a double first, so that a number too large for a float, such as 1e39, is refused
    // here; casting it would be undefined behaviour.
    const std::optional<double> number = text::ParseDecimal(word);
    if (!number || std::fabs(*number) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(*number);
}

// How far a location (uu) or a velocity (uu/s) set by hand may reach along each axis.
constexpr double kMaxAxis = 1'000'000.0;

// Three numbers from words 1 to 3, each within kMaxAxis; `outOfRange` names a number beyond.
std::optional<Vector> ParseVector(const Command& words, std::string& outOfRange) {
    // Word 0 is the command's own name, so three numbers make four words.
    if (words.size() != 4) return std::nullopt;
    Vector vector;
    float* axes[] = {&vector.X, &vector.Y, &vector.Z};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const text::Reading<double> reading = text::ReadDecimal(words[axis + 1]);
        // The limit itself is allowed: 1000000 passes and 1000000.5 does not. A number too large
        // even for the reader counts as out of range too, not as a wrong word.
        if (reading.outOfRange || (reading.number && std::fabs(*reading.number) > kMaxAxis)) {
            // A filled outOfRange is how SetVector tells a number beyond the limit from a word
            // that is no number. The first bad word decides: "2000000 x 0" reports the range, "x
            // 2000000 0" the usage.
            outOfRange = std::string(text::Trim(words[axis + 1]));
            return std::nullopt;
        }
        if (!reading.number) return std::nullopt;
        *axes[axis] = static_cast<float>(*reading.number);
    }
    return vector;
}

// Takes exactly "0" or "1"; "01" or "on" gives nothing. Callers must test whether there is a value
// before reading it, since an optional holding false still counts as true in a condition.
std::optional<bool> ParseSwitch(const Command& words) {
    if (words.size() != 2 || (words[1] != "0" && words[1] != "1")) return std::nullopt;
    return words[1] == "1";
}

// What a command made of its words.
enum class Outcome {
    Done,
    WrongWords,  // the usage is shown
    Refused,     // right words, but they cannot be done now (the command said why)
};

// For handlers that can't refuse: right words mean the work is done.
Outcome Checked(bool wordsRight) { return wordsRight ? Outcome::Done : Outcome::WrongWords; }

// Compares with the names host::ModeName gives, the same ones Scene reports, so the spelling must
// match exactly, case included.
std::optional<GameMode> ParseMode(const Command& words) {
    if (words.size() != 2) return std::nullopt;
    for (GameMode mode : {GameMode::Freeplay, GameMode::Training, GameMode::Match, GameMode::Menu}) {
        if (words[1] == host::ModeName(mode)) return mode;
    }
    return std::nullopt;
}

}  // namespace

// The driver and the commands each hold a shared pointer to the control, so it lives as long as
// the frames or the console keep them, even if the caller drops the one returned. The control goes
// on using the console and the frames, so both must outlast it.
std::shared_ptr<SessionControl> SessionControl::Install(host::HostConsole& console, host::HostFrames& frames,
                                                        std::uint64_t seed) {
    auto control = std::make_shared<SessionControl>(console, frames, seed);
    frames.SetSessionDriver(
        [control](host::GameSession& session, double seconds) { control->Drive(session, seconds); });
    control->AddCommands(control);
    return control;
}

// Resetting the simulation here places the car and the ball for a kick-off at once, so the session
// has a sensible state before the first tick.
SessionControl::SessionControl(host::HostConsole& console, host::HostFrames& frames, std::uint64_t seed)
    : console_(console), frames_(frames), seed_(seed), simulation_(seed) {
    simulation_.Reset(frames_.Session());
}

// Replaces a recording already playing and moves to its start straight away, without waiting for a
// tick, so this works while paused as well. The pause and the speed stay as they were.
void SessionControl::Play(Recording recording, std::size_t player) {
    playback_.emplace(std::move(recording), player);
    playback_->Seek(frames_.Session(), 0.0, carWanted_, ballWanted_);
    ClearTrails();
}

// Fails, with the session untouched, when no recording is playing or when WithinRecording finds no
// place in it for the time asked for.
bool SessionControl::Seek(double seconds) {
    const std::optional<double> within = playback_ ? WithinRecording(playback_->Source(), seconds) : std::nullopt;
    if (!within) return false;
    playback_->Seek(frames_.Session(), *within, carWanted_, ballWanted_);
    // Old points would outlive a jump back: after going from 50 s to 10 s, a point of time 50 is
    // not older than 9, so RecordTrails would keep it and the trail would lead to a place the body
    // has yet to reach.
    ClearTrails();
    // Stays set until the next Drive, so a scene taken in between can tell a jump from ordinary
    // motion.
    seeking_ = true;
    return true;
}

// Without a recording the call has no effect and is not remembered for a later Play.
void SessionControl::SetEnd(std::optional<double> seconds) {
    if (playback_) playback_->SetEnd(seconds);
}

bool SessionControl::SetSpeed(double speed) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(speed >= kMinSpeed && speed <= kMaxSpeed)) return false;
    speed_ = speed;
    return true;
}

// The new generator takes over in either case, but the session is put back to a kick-off only
// while the simulation is in charge; during playback it shows the recording and must not be
// overwritten. The kick-off spot is drawn from the generator, so equal seeds start from the same
// spot.
void SessionControl::Reseed(std::uint64_t seed) {
    seed_ = seed;
    simulation_ = Simulation(seed);
    if (!playback_) {
        simulation_.Reset(frames_.Session());
        simulationTime_ = 0.0;
        ClearTrails();
    }
}

// The two sources keep separate clocks: simulationTime_ stands still while a recording plays.
double SessionControl::Time() const { return playback_ ? playback_->Time() : simulationTime_; }

// Runs once a tick. While paused it moves neither source and adds no trail points, so values set
// by hand stay as they were put.
void SessionControl::Drive(host::GameSession& session, double seconds) {
    seeking_ = false;
    if (!paused_) {
        if (playback_) {
            const double before = playback_->Time();
            // The speed scales the recording's time alone: at speed 2 a tick of 0.01 s moves it on
            // by 0.02 s, while the simulation below takes the tick as it is.
            playback_->Step(session, seconds * speed_, carWanted_, ballWanted_);
            if (playback_->Time() < before) ClearTrails();  // round again: no way leads back to the start
        } else {
            simulation_.Step(session, seconds);
            simulationTime_ += seconds;
        }
        // Comes after the step and after a possible clearing, so the newest point is where the
        // bodies stand now.
        RecordTrails();
    }
    // The game runs the player's input every tick while there is a car to drive, paused or not.
    if (session.LocalCar()) frames_.FireEvent(kPlayerInputEvent);
}

// Applies a changed wish at once instead of at the next tick, which matters while paused. During
// playback, wanting a body is not enough: it stays away while the playback says it is not
// recorded.
void SessionControl::ApplyPresence() {
    host::GameSession& session = frames_.Session();
    session.SetCarPresent(carWanted_ && (!playback_ || playback_->CarRecorded()));
    session.SetBallPresent(ballWanted_ && (!playback_ || playback_->BallRecorded()));
}

// [SECTION] The scene

namespace {

// Age at which a trail point is dropped, measured in Time(). At speed 4 this is a quarter of a
// second for the viewer.
constexpr double kTrailSeconds = 1.0;

support::ScenePoint ToScene(const Vector& v) { return {v.X, v.Y, v.Z}; }

}  // namespace

// Leaves carTrails_ without entries until the next RecordTrails, so readers must check an index
// against its size.
void SessionControl::ClearTrails() {
    carTrails_.clear();
    ballTrail_.clear();
}

// Adds the present position of each body to its trail. The local car and the ball come from the
// session, where commands may have moved or removed them; the other cars exist in the recording
// alone.
void SessionControl::RecordTrails() {
    const double now = Time();
    auto extend = [now](Trail& trail, bool present, const Vector& at) {
        if (!present) {
            trail.clear();  // a car that comes back after a demolition starts a new way
            return;
        }
        // The new point goes in before the old ones are dropped. With now at 5.0, points before
        // 4.0 go and one at exactly 4.0 stays.
        trail.push_back({now, ToScene(at)});
        while (!trail.empty() && trail.front().time < now - kTrailSeconds) trail.pop_front();
    };
    host::GameSession& session = frames_.Session();
    if (!playback_) {
        // The simulation has a single car, at index 0; trails left from more cars are cut off.
        carTrails_.resize(1);
        extend(carTrails_[0], session.CarPresent(), session.CarState().location);
    } else {
        const auto& cars = playback_->Current().cars;
        // Resizing keeps the trails already there and gives added cars an empty one. Trails are
        // matched to cars by index.
        carTrails_.resize(cars.size());
        for (std::size_t car = 0; car < cars.size(); ++car) {
            if (car == playback_->Player()) {
                extend(carTrails_[car], session.CarPresent(), session.CarState().location);
            } else {
                extend(carTrails_[car], cars[car].present, cars[car].location);
            }
        }
    }
    extend(ballTrail_, session.BallPresent(), session.BallState().location);
}

// Builds a self-contained copy: the points are copied out of the trails, so later ticks don't
// change a scene already handed out.
support::SceneState SessionControl::Scene() const {
    host::GameSession& session = frames_.Session();
    support::SceneState scene;
    scene.time = Time();
    if (playback_) scene.clock = playback_->Current().clock;
    scene.mode = playback_ ? "recording" : host::ModeName(session.Mode());
    scene.paused = paused_;
    scene.seeking = seeking_;
    scene.ballPresent = session.BallPresent();
    scene.ball = ToScene(session.BallState().location);
    // Drops the times and keeps the order, oldest point first.
    auto points = [](const Trail& trail) {
        std::vector<support::ScenePoint> out;
        out.reserve(trail.size());
        for (const TrailPoint& point : trail) out.push_back(point.at);
        return out;
    };
    scene.ballTrail = points(ballTrail_);
    // The local car as the plug-ins see it (values set by hand included), the others as recorded.
    const std::size_t count = playback_ ? playback_->Current().cars.size() : 1;
    for (std::size_t index = 0; index < count; ++index) {
        support::SceneCar car;
        // Without a recording the one car is the local one; otherwise the index must be that of
        // the player being followed.
        car.local = !playback_ || index == playback_->Player();
        // Players and car states are separate lists, so the index is checked against the first as
        // well. A car without a player entry keeps the default name and team.
        if (playback_ && index < playback_->Source().players.size()) {
            const RecordedPlayer& player = playback_->Source().players[index];
            car.name = player.name;
            car.team = player.team;
        }
        if (car.local) {
            car.present = session.CarPresent();
            car.location = ToScene(session.CarState().location);
            // Yaw is the rotation's Y component, in the simulation as in the recorded states.
            car.yaw = session.CarState().rotation.Y;
        } else {
            const BodyState& recorded = playback_->Current().cars[index];
            car.present = recorded.present;
            car.location = ToScene(recorded.location);
            car.yaw = recorded.rotation.Y;
        }
        // After a seek while paused there are no trails yet, and the car goes out with an empty
        // one.
        if (index < carTrails_.size()) car.trail = points(carTrails_[index]);
        scene.cars.push_back(std::move(car));
    }
    return scene;
}

// [SECTION] Answers

namespace {

// Shortest text that reads back as the same number: "300", "17.5".
std::string Number(double value) {
    // The shortest form of a double takes at most 24 characters, as in "-2.2250738585072014e-308",
    // so the conversion can't run out of room and its error code needs no check.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The number with `decimals` decimals, whole however large ("-340282346638528859811704183484516925440.00"
// for the lowest float), and with a point whatever the locale.
std::string Fixed(double value, int decimals) {
    // Grows by doubling until the number fits. The lowest float with two decimals takes 43
    // characters, so it fails at 32 and succeeds at 64.
    std::string text(32, '\0');
    while (true) {
        const auto result =
            std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
        if (result.ec == std::errc()) {
            // Cuts off the unused rest of the buffer, which would otherwise put null characters
            // into the line.
            text.resize(static_cast<std::size_t>(result.ptr - text.data()));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// Writes the name and six fields whether the body is there or not, so the fields of a state line
// keep their places for whoever splits it at spaces.
void AppendBody(std::string& line, const char* name, bool present, const Vector& location, const Vector& velocity) {
    line += ' ';
    line += name;
    if (!present) {
        line += " - - - - - -";
        return;
    }
    for (const float value : {location.X, location.Y, location.Z, velocity.X, velocity.Y, velocity.Z}) {
        line += ' ';
        line += Fixed(value, 2);
    }
}

}  // namespace

// The clock is "-" in the simulation, and in a recording while it has no clock to show. Time has
// three decimals, the clock as few as it needs: "time 12.500 clock 300".
std::string SessionControl::TimeLine() const {
    const std::optional<double> clock = playback_ ? playback_->Current().clock : std::nullopt;
    return "time " + Fixed(Time(), 3) + " clock " + (clock ? Number(*clock) : std::string("-"));
}

std::string SessionControl::StateLine() const {
    host::GameSession& session = frames_.Session();
    std::string line = "time " + Fixed(Time(), 3);
    AppendBody(line, "car", session.LocalCar() != nullptr, session.CarState().location, session.CarState().velocity);
    AppendBody(line, "ball", session.Ball() != nullptr, session.BallState().location, session.BallState().velocity);
    return line;
}

// [SECTION] Commands

// The session's commands, one handler each; AddCommands puts them in the console's table.
struct SessionCommands {
    static Outcome Mode(SessionControl& control, const Command& words) {
        const auto mode = ParseMode(words);
        if (mode) control.frames_.Session().SetMode(*mode);
        return Checked(mode.has_value());
    }

    static Outcome Pause(SessionControl& control, const Command& words) {
        const auto on = ParseSwitch(words);
        if (on) control.SetPaused(*on);
        return Checked(on.has_value());
    }

    // Puts three numbers into the local car's or the ball's location or velocity.
    static Outcome SetVector(SessionControl& control, const Command& words, const char* name,
                             Vector host::Actor::*member, bool car) {
        std::string outOfRange;
        const auto value = ParseVector(words, outOfRange);
        // Must come before the test of value, which is empty in both cases; the other way round an
        // out-of-range number would get the usage notice.
        if (!outOfRange.empty()) {
            control.console_.Print(host::Stream::Notice, std::string(name) + ": " + outOfRange +
                                                             " is out of range; each number is from -1000000 to "
                                                             "1000000; nothing changed");
            return Outcome::Refused;
        }
        if (!value) return Outcome::WrongWords;
        host::GameSession& session = control.frames_.Session();
        host::Actor& actor = car ? session.CarState() : session.BallState();
        // The simulation starts its next step from these values but adapts them: the car keeps
        // just the part of a velocity along its nose and the vertical part, and both bodies are
        // held to their top speeds and inside the walls.
        actor.*member = *value;
        return Outcome::Done;
    }
    static Outcome CarLocation(SessionControl& control, const Command& words) {
        return SetVector(control, words, "sim_car_location", &host::Actor::location, true);
    }
    static Outcome CarVelocity(SessionControl& control, const Command& words) {
        return SetVector(control, words, "sim_car_velocity", &host::Actor::velocity, true);
    }
    static Outcome BallLocation(SessionControl& control, const Command& words) {
        return SetVector(control, words, "sim_ball_location", &host::Actor::location, false);
    }
    static Outcome BallVelocity(SessionControl& control, const Command& words) {
        return SetVector(control, words, "sim_ball_velocity", &host::Actor::velocity, false);
    }

    static Outcome Wheels(SessionControl& control, const Command& words) {
        const auto count = words.size() == 2 ? text::ParseWhole<int>(words[1]) : std::nullopt;
        // Negative counts must be turned away before the cast below, which would make them huge.
        if (!count || *count < 0 || *count > kWheelCount) return Outcome::WrongWords;
        // Wheels go from the end and come back at the end with default values: "sim_wheels 2"
        // leaves the two front wheels.
        control.frames_.Session().CarState().wheels.resize(static_cast<std::size_t>(*count));
        return Outcome::Done;
    }

    static Outcome Wheel(SessionControl& control, const Command& words) {
        auto& wheels = control.frames_.Session().CarState().wheels;
        const auto index = words.size() == 5 ? text::ParseWhole<std::size_t>(words[1]) : std::nullopt;
        // The index is checked against the wheels the car has now, not against four: after
        // "sim_wheels 2", wheel 2 counts as wrong words.
        if (!index || *index >= wheels.size()) return Outcome::WrongWords;
        const auto steer = ParseFloat(words[2]), suspension = ParseFloat(words[3]), spin = ParseFloat(words[4]);
        // The three numbers are checked together before the wheel is written, so one bad word
        // can't leave it half changed.
        if (!steer || !suspension || !spin) return Outcome::WrongWords;
        // Lasts until the simulation's next step, when the wheel model writes its own values;
        // pause first to hold it.
        wheels[*index] = {*steer, *suspension, *spin};
        return Outcome::Done;
    }

    static Outcome Car(SessionControl& control, const Command& words) {
        const auto on = ParseSwitch(words);
        if (!on) return Outcome::WrongWords;
        // The wish is stored, not just applied, because Drive hands it to the playback on each
        // step and a car taken away should stay away.
        control.carWanted_ = *on;
        control.ApplyPresence();
        return Outcome::Done;
    }

    static Outcome Ball(SessionControl& control, const Command& words) {
        const auto on = ParseSwitch(words);
        if (!on) return Outcome::WrongWords;
        control.ballWanted_ = *on;
        control.ApplyPresence();
        return Outcome::Done;
    }

    static Outcome Seek(SessionControl& control, const Command& words) {
        const auto seconds = words.size() == 2 ? ParseRecordingTime(words[1]) : std::nullopt;
        // Words are judged before the state: a malformed time gets the usage notice even when no
        // recording is playing.
        if (!seconds) return Outcome::WrongWords;
        if (!control.playback_) {
            control.console_.Print(host::Stream::Notice, "sim_seek: no recording is playing; nothing changed");
            return Outcome::Refused;
        }
        // A recording is known to be playing here, so failure can only mean a time outside it,
        // which is what the notice says.
        if (!control.Seek(*seconds)) {
            const double length = control.playback_->Source().Duration();
            control.console_.Print(host::Stream::Notice, "sim_seek: " + host::Escaped(words[1]) +
                                                             " is outside the recording, which is " +
                                                             FormatRecordingTime(length) + " (" + Fixed(length, 1) +
                                                             " s) long; nothing changed");
            return Outcome::Refused;
        }
        return Outcome::Done;
    }

    static Outcome Speed(SessionControl& control, const Command& words) {
        const auto speed = words.size() == 2 ? text::ParseDecimal(words[1]) : std::nullopt;
        // The same limits as in SetSpeed, whose result can therefore be ignored below. A speed
        // outside them counts as wrong words, since the usage already names the range.
        if (!speed || !(*speed >= kMinSpeed && *speed <= kMaxSpeed)) return Outcome::WrongWords;
        // Refused because a speed would change nothing now: Drive applies it to a recording and
        // not to the simulation.
        if (!control.playback_) {
            control.console_.Print(host::Stream::Notice, "sim_speed: no recording is playing; nothing changed");
            return Outcome::Refused;
        }
        control.SetSpeed(*speed);
        return Outcome::Done;
    }

    // Commands without arguments that print one line about the session.
    static Outcome State(SessionControl& control, const Command& words) {
        // The command's name is itself a word, so one word means no arguments.
        if (words.size() != 1) return Outcome::WrongWords;
        control.console_.Print(host::Stream::Log, control.StateLine());
        return Outcome::Done;
    }
    static Outcome Time(SessionControl& control, const Command& words) {
        if (words.size() != 1) return Outcome::WrongWords;
        control.console_.Print(host::Stream::Log, control.TimeLine());
        return Outcome::Done;
    }

    static Outcome Seed(SessionControl& control, const Command& words) {
        const auto seed = words.size() == 2 ? text::ParseWhole<std::uint64_t>(words[1]) : std::nullopt;
        if (seed) control.Reseed(*seed);
        return Checked(seed.has_value());
    }
};

namespace {

using RunCommand = Outcome (*)(SessionControl& control, const Command& words);
// Name, the words it expects (what a wrong use is told), what help says of it ("USAGE: WHAT IT
// DOES", as every command), and the handler that answers what it made of the words.
struct Entry {
    const char* name;
    const char* usage;
    const char* help;
    RunCommand run;
};

// A new command needs a handler above and a row here; AddCommands picks it up from the table. The
// limits in the texts are written out by hand, so they must be changed along with kMaxAxis,
// kWheelCount, kMinSpeed and kMaxSpeed.
constexpr Entry kSessionCommands[] = {
    {"sim_mode", "sim_mode freeplay|training|match|menu",
     "sim_mode freeplay|training|match|menu: the game mode (the examples feed only in freeplay and training)",
     SessionCommands::Mode},
    {"sim_pause", "sim_pause 0|1 (1 freezes the car and the ball where they are)",
     "sim_pause 0|1: 1 freezes the car and the ball where they are, 0 lets them go", SessionCommands::Pause},
    {"sim_car_location", "sim_car_location X Y Z (uu), three numbers from -1000000 to 1000000",
     "sim_car_location X Y Z (uu): puts the local car there, each number from -1000000 to 1000000",
     SessionCommands::CarLocation},
    {"sim_car_velocity", "sim_car_velocity X Y Z (uu/s), three numbers from -1000000 to 1000000",
     "sim_car_velocity X Y Z (uu/s): sets the local car's velocity, each number from -1000000 to 1000000",
     SessionCommands::CarVelocity},
    {"sim_ball_location", "sim_ball_location X Y Z (uu), three numbers from -1000000 to 1000000",
     "sim_ball_location X Y Z (uu): puts the ball there, each number from -1000000 to 1000000",
     SessionCommands::BallLocation},
    {"sim_ball_velocity", "sim_ball_velocity X Y Z (uu/s), three numbers from -1000000 to 1000000",
     "sim_ball_velocity X Y Z (uu/s): sets the ball's velocity, each number from -1000000 to 1000000",
     SessionCommands::BallVelocity},
    {"sim_wheels", "sim_wheels N, the number of wheels from 0 to 4", "sim_wheels N: gives the car N wheels, 0 to 4",
     SessionCommands::Wheels},
    {"sim_wheel", "sim_wheel I STEER SUSPENSION SPIN, a wheel the car has and three finite numbers (rad, uu, rad/s)",
     "sim_wheel I STEER SUSPENSION SPIN: sets wheel I of the car (rad, uu, rad/s)", SessionCommands::Wheel},
    {"sim_car", "sim_car 0|1 (0 takes the local car away)", "sim_car 0|1: 0 takes the local car away, 1 brings it back",
     SessionCommands::Car},
    {"sim_ball", "sim_ball 0|1 (0 takes the ball away)", "sim_ball 0|1: 0 takes the ball away, 1 brings it back",
     SessionCommands::Ball},
    {"sim_seek", "sim_seek TIME, seconds (95.5) or minutes and seconds (1:35.5) of the recording",
     "sim_seek TIME: jumps to TIME of the recording, seconds (95.5) or minutes and seconds (1:35.5)",
     SessionCommands::Seek},
    {"sim_speed", "sim_speed F, a pace through the recording from 0.25 to 4",
     "sim_speed F: plays the recording at F times its pace, 0.25 to 4", SessionCommands::Speed},
    {"sim_state", "sim_state, without arguments",
     "sim_state: prints time T car X Y Z VX VY VZ ball X Y Z VX VY VZ (uu, uu/s; - for each field of an absent "
     "body)",
     SessionCommands::State},
    {"sim_time", "sim_time, without arguments",
     "sim_time: prints time T clock C, the session's time (s) and the match clock (- without one)",
     SessionCommands::Time},
    {"sim_seed", "sim_seed N, a whole number from 0 to 18446744073709551615",
     "sim_seed N: starts the simulation over from a kick-off with seed N (0 to 18446744073709551615)",
     SessionCommands::Seed},
};

}  // namespace

// Wrong words get one notice line with the words expected; wrong words and a refusal leave
// everything as it was, and the command fails.
void SessionControl::AddCommands(const std::shared_ptr<SessionControl>& self) {
    for (const Entry& entry : kSessionCommands) {
        // The row is copied into the callback, and its pointers lead to string literals and
        // functions, which last as long as the program. The copy of self keeps the control alive
        // for as long as the console holds the command.
        console_.AddCommand(entry.name, entry.help, [self, entry](const Command& words) {
            const Outcome outcome = entry.run(*self, words);
            // A refusal prints nothing here, because its handler has already said why; both cases
            // still make the command fail.
            if (outcome == Outcome::WrongWords) {
                self->console_.Print(host::Stream::Notice,
                                     std::string(entry.name) + ": expected " + entry.usage + "; nothing changed");
            }
            return outcome == Outcome::Done;
        });
    }
    // These words repeat what ParseMode and ParseSwitch accept, so a new mode has to be added here
    // as well as there.
    console_.SetArgumentWords("sim_mode", {"freeplay", "training", "match", "menu"});
    for (const char* name : {"sim_pause", "sim_car", "sim_ball"}) console_.SetArgumentWords(name, {"0", "1"});
}

}  // namespace trendora::sim
