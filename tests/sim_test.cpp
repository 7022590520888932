// The development host's game session: the simulation keeps to the arena and repeats itself for a
// seed, the sim_* commands refuse bad words without changing anything, and recorded matches (our CSV,
// the replay viewer's positions JSON) are read whole, refused naming where, sought and played.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

#include "support/host_fixture.h"
#include "support/program.h"
#include "trendora/sim/arena.h"
#include "trendora/sim/session_control.h"
#include "trendora/sim/telemetry.h"
#include "trendora/support/arena.h"

namespace trendora::testing {
namespace {

// The event that PausedValuesStayWhileTicksAndPlayerInputGoOn hooks to count simulated ticks: it
// is raised once per tick while there is a local car, so 30 frames at two ticks each raise it 60
// times.
constexpr const char* kPlayerInput = "Function TAGame.PlayerInput_TA.PlayerInput";

// For tests that build their own Host instead of using HostTest. The output callback drops
// whatever the host prints, so long seeded runs stay silent; everything else keeps its default.
host::HostOptions QuietOptions(const fs::path& home) {
    host::HostOptions options;
    options.home = home;
    options.output = [](host::Stream, std::string_view) {};
    return options;
}

// Each component is widened to double before it is multiplied. The square of a float such as 1e30
// would overflow in float arithmetic but fits in a double.
double Speed(const Vector& v) { return std::sqrt(double(v.X) * v.X + double(v.Y) * v.Y + double(v.Z) * v.Z); }

// Exact comparison, for values that must arrive or stay unchanged. Use it only where no arithmetic
// lies between the two, since one rounding step makes it false, and a NaN component never equals
// itself.
bool SameVector(const Vector& a, const Vector& b) { return a.X == b.X && a.Y == b.Y && a.Z == b.Z; }

// Everything of the session a command may change, to compare before and after.
struct Snapshot {
    host::GameMode mode;
    bool car, ball;
    Vector carLocation, carVelocity, ballLocation, ballVelocity;
    std::vector<host::Wheel> wheels;

    // Copies the values, the wheel list included, so a snapshot keeps the old state while the
    // session moves on. The car and ball state is read even when the body is absent, because
    // CarState and BallState return references where LocalCar and Ball return null.
    explicit Snapshot(host::GameSession& s)
        : mode(s.Mode()),
          car(s.CarPresent()),
          ball(s.BallPresent()),
          carLocation(s.CarState().location),
          carVelocity(s.CarState().velocity),
          ballLocation(s.BallState().location),
          ballVelocity(s.BallState().velocity),
          wheels(s.CarState().wheels) {}

    // The wheel counts are compared first, because the loop indexes both lists by the same i and
    // would read past the end of the shorter one. After a change such as sim_wheels 3 the sizes 4
    // and 3 already settle it.
    bool operator==(const Snapshot& o) const {
        if (wheels.size() != o.wheels.size()) return false;
        for (std::size_t i = 0; i < wheels.size(); ++i) {
            if (wheels[i].steer != o.wheels[i].steer || wheels[i].suspension != o.wheels[i].suspension ||
                wheels[i].spin != o.wheels[i].spin) {
                return false;
            }
        }
        return mode == o.mode && car == o.car && ball == o.ball && SameVector(carLocation, o.carLocation) &&
               SameVector(carVelocity, o.carVelocity) && SameVector(ballLocation, o.ballLocation) &&
               SameVector(ballVelocity, o.ballVelocity);
    }
};

// [SECTION] Simulation

TEST(Simulation, TheSameSeedGivesTheSameSession) {
    TempHome home(std::vector<std::string>{});
    // Each call builds a new host, so nothing carries over from one run to the next but the seed.
    // The end state is flattened into one list in a fixed order: location and velocity of the car,
    // three values for each of its wheels, then the same for the ball.
    auto run = [&](std::uint64_t seed) {
        host::Host host(QuietOptions(home.Path()));
        // The returned control is dropped here and the simulation still runs. Tests that need to
        // ask the control something keep the pointer, as the fixtures below do.
        sim::SessionControl::Install(host.Console(), host.Frames(), seed);
        // A second holds 120 ticks, so this is 20 seconds of play, or 2400 ticks.
        for (int tick = 0; tick < 120 * 20; ++tick) host.Frames().Tick();
        std::vector<float> values;
        for (const host::Actor* actor : {&host.Frames().Session().CarState(), &host.Frames().Session().BallState()}) {
            for (const Vector& v : {actor->location, actor->velocity}) values.insert(values.end(), {v.X, v.Y, v.Z});
            for (const host::Wheel& w : actor->wheels) values.insert(values.end(), {w.steer, w.suspension, w.spin});
        }
        return values;
    };
    // The floats are compared exactly, so even a difference in the last bit between two runs of
    // one seed fails. The next check is the counterpart: a simulation that ignored its seed would
    // pass this one alone.
    EXPECT_EQ(run(7), run(7));
    EXPECT_NE(run(7), run(8));
}

TEST(Simulation, MovesLikeAMatchWithinTheArena) {
    TempHome home(std::vector<std::string>{});
    for (std::uint64_t seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        host::Host host(QuietOptions(home.Path()));
        sim::SessionControl::Install(host.Console(), host.Frames(), seed);
        // The references are taken once and read after every tick. This relies on the session
        // updating its car and ball in place rather than replacing them.
        const host::Actor& car = host.Frames().Session().CarState();
        const host::Actor& ball = host.Frames().Session().BallState();
        // The extremes reached in the run. The limits checked inside the loop would also hold for
        // a car that never moves, so these are compared with minimum values at the end to show
        // that the limits were really put to use.
        double fastestBall = 0, fastestCar = 0, highestCar = 0, widestSteer = 0, deepestTravel = 0, fastestSpin = 0;
        for (int tick = 0; tick < 120 * 120; ++tick) {
            host.Frames().Tick();
            for (const host::Actor* actor : {&car, &ball}) {
                ASSERT_LE(std::fabs(actor->location.X), sim::kFieldHalfX) << tick;
                ASSERT_LE(std::fabs(actor->location.Y), sim::kFieldHalfY) << tick;
                ASSERT_GE(actor->location.Z, 0.0f) << tick;
                ASSERT_LE(actor->location.Z, sim::kCeiling) << tick;
            }
            // The ball's centre can come no lower than its resting height. The small allowance
            // here and in the speed checks covers float rounding.
            ASSERT_GE(ball.location.Z, sim::kBallRestZ - 1e-3) << tick;
            ASSERT_LE(Speed(ball.velocity), sim::kMaxBallSpeed + 1e-3) << tick;
            ASSERT_LE(Speed(car.velocity), sim::kMaxCarSpeed + 1e-3) << tick;
            ASSERT_EQ(car.wheels.size(), 4u);
            for (std::size_t i = 0; i < car.wheels.size(); ++i) {
                const host::Wheel& wheel = car.wheels[i];
                // The lock at standstill is the widest there is, so it bounds the steering at any
                // speed; the check that follows is the tighter one for the current speed.
                ASSERT_LE(std::fabs(wheel.steer), sim::MaxSteer(0.0) + 1e-6) << tick;
                // The lock narrows with the speed along the car's nose.
                const double forward =
                    car.velocity.X * std::cos(car.rotation.Y) + car.velocity.Y * std::sin(car.rotation.Y);
                // The bound is taken at a speed 1 uu/s lower, where the lock is slightly wider, so
                // that rounding in the speed cannot fail the test. At 1000 uu/s it asks for
                // MaxSteer(999); at 0.4 the outer max turns -0.6 into 0. Driving backwards counts
                // like driving forwards.
                ASSERT_LE(std::fabs(wheel.steer), sim::MaxSteer(std::max(0.0, std::fabs(forward) - 1.0)) + 1e-6)
                    << tick;
                // Wheels 0 and 1 are the front pair, 2 and 3 the rear pair. Other tests and the
                // wheel radii depend on the same order.
                if (i >= 2) {
                    ASSERT_EQ(wheel.steer, 0.0f) << "rear wheels do not steer";
                }
                ASSERT_LE(std::fabs(wheel.suspension), sim::kSuspensionTravel) << tick;
                // The car's top speed over the front radius bounds the spin of all four wheels
                // here, the rear ones included.
                ASSERT_LE(std::fabs(wheel.spin), sim::kMaxCarSpeed / sim::kFrontWheelRadius + 1e-3) << tick;
                widestSteer = std::max(widestSteer, std::fabs(double(wheel.steer)));
                deepestTravel = std::max(deepestTravel, std::fabs(double(wheel.suspension)));
                fastestSpin = std::max(fastestSpin, std::fabs(double(wheel.spin)));
            }
            fastestBall = std::max(fastestBall, Speed(ball.velocity));
            fastestCar = std::max(fastestCar, Speed(car.velocity));
            highestCar = std::max(highestCar, double(car.location.Z));
        }
        // Two minutes hold hits, boosts, jumps, tight turns and landings.
        EXPECT_GT(fastestBall, 2000.0);
        EXPECT_GT(fastestCar, 2000.0);
        EXPECT_GT(highestCar, 100.0);
        EXPECT_GT(widestSteer, 0.3);
        EXPECT_GT(deepestTravel, 5.0);
        EXPECT_GT(fastestSpin, 150.0);
    }
}

// Over long seeded runs the car and the ball never leave the arena's outline: its walls and the
// corners' diagonal walls, which the mini-map draws.
TEST(Simulation, TheCarAndTheBallStayInsideTheArenasOutline) {
    TempHome home(std::vector<std::string>{});
    // Eight seeds of ten minutes each, 72000 ticks a seed. Runs this long give the car time to
    // reach the corners, which the count below demands.
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        host::Host host(QuietOptions(home.Path()));
        sim::SessionControl::Install(host.Console(), host.Frames(), seed);
        const host::Actor& car = host.Frames().Session().CarState();
        const host::Actor& ball = host.Frames().Session().BallState();
        int inCorners = 0;  // ticks the car spent against a corner wall's side of the field
        for (int tick = 0; tick < 120 * 600; ++tick) {
            host.Frames().Tick();
            // The outline is a shape on the floor, so only X and Y are taken; height has its own
            // check in the test above.
            const support::FloorPoint carAt{car.location.X, car.location.Y}, ballAt{ball.location.X, ball.location.Y};
            ASSERT_TRUE(support::InsideOutline(carAt)) << "tick " << tick << ": car at " << carAt.x << "," << carAt.y;
            ASSERT_TRUE(support::InsideOutline(ballAt))
                << "tick " << tick << ": ball at " << ballAt.x << "," << ballAt.y;
            // The sum of both distances from the centre is large only near a corner: (3600, 4000)
            // gives 7600 and counts, while (4000, 0) beside a side wall does not. Without such
            // ticks the diagonal walls would never have been put to the test.
            if (std::fabs(carAt.x) + std::fabs(carAt.y) > 7500) ++inCorners;
        }
        EXPECT_GT(inCorners, 0) << "the car went into the corners";
    }
}

// [SECTION] Commands

class SessionCommands : public HostTest {
protected:
    // The base class is built first, so Host() can be used in the initialiser of control_. No seed
    // is given, so the session starts from the default one.
    SessionCommands() : HostTest({}), control_(sim::SessionControl::Install(Host().Console(), Host().Frames())) {}
    host::GameSession& Session() { return Host().Frames().Session(); }

    std::shared_ptr<sim::SessionControl> control_;
};

// Every line in the table must fail in the same way: the failure count rises by one, a single
// notice opens with the command's name and its usage, and the session and the pause are as before.
TEST_F(SessionCommands, BadWordsGetOneLineAndChangeNothing) {
    Run("sim_pause 1");  // so that only the commands move anything
    // The table holds missing, surplus and misspelt words, and numbers that parse but do not fit.
    // nan and inf are refused although they can be read as floats, wheel 4 is one past the last of
    // four, and 18446744073709551616 is 2^64, one more than a 64-bit seed can hold.
    const char* bad[] = {
        "sim_mode",
        "sim_mode Freeplay",
        "sim_mode space",
        "sim_mode match menu",
        "sim_pause",
        "sim_pause 2",
        "sim_pause on",
        "sim_car_location 1 2",
        "sim_car_location 1 2 3 4",
        "sim_car_location 1 two 3",
        "sim_car_location nan 0 0",
        "sim_ball_location inf 0 0",
        "sim_ball_velocity 1 2",
        "sim_wheels 5",
        "sim_wheels -1",
        "sim_wheels 2.5",
        "sim_wheels",
        "sim_wheel 4 0 0 0",
        "sim_wheel 0 0 0",
        "sim_wheel x 0 0 0",
        "sim_wheel 0 0 0 nan",
        "sim_wheel -1 0 0 0",
        "sim_car",
        "sim_car yes",
        "sim_ball -1",
        "sim_seed",
        "sim_seed -3",
        "sim_seed 18446744073709551616",
        "sim_seed 12abc",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        // Taken anew for each line, so a line that does change something is reported by itself and
        // does not make the lines after it fail too.
        const Snapshot before(Session());
        const std::uint64_t failedBefore = Host().Console().FailedCommands();
        Run(line);
        EXPECT_EQ(Host().Console().FailedCommands(), failedBefore + 1) << "the command failed";
        const auto notices = TakeNotices();
        ASSERT_EQ(notices.size(), 1u);
        // For a line without a space find gives npos, and substr then keeps the whole line, so
        // "sim_mode" yields itself and "sim_mode space" also yields "sim_mode".
        const std::string name = std::string(line).substr(0, std::string(line).find(' '));
        // rfind with position 0 can only match at the very start, so this is a prefix test. For
        // "sim_mode space" the notice has to begin with "sim_mode: expected sim_mode"; the rest of
        // the usage text is left open.
        EXPECT_EQ(notices[0].rfind(name + ": expected " + name, 0), 0u) << notices[0];
        EXPECT_TRUE(Snapshot(Session()) == before);
        // Guards the bad sim_pause lines in particular: neither "sim_pause 2" nor "sim_pause on"
        // may end the pause set at the top.
        EXPECT_TRUE(control_->Paused());
    }
    EXPECT_TRUE(TakeLog().empty());
}

// A number that is well formed but too large gets its own message instead of the usage line, and
// it quotes the number as it was typed. 1e400 does not even fit a double and is still called out
// of range, not malformed.
TEST_F(SessionCommands, NumbersBeyondTheRangeAreSaidToBeOutOfRange) {
    Run("sim_pause 1");
    const struct {
        const char* line;
        // How the notice begins; the check adds the part that is the same for every row.
        const char* beyond;
    } rows[] = {
        {"sim_car_location 1e308 0 0", "sim_car_location: 1e308"},
        {"sim_car_velocity 1e30 1e30 1e30", "sim_car_velocity: 1e30"},
        {"sim_ball_location 0 -1000001 0", "sim_ball_location: -1000001"},
        {"sim_ball_velocity 0 0 1e400", "sim_ball_velocity: 1e400"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const Snapshot before(Session());
        const std::uint64_t failedBefore = Host().Console().FailedCommands();
        Run(row.line);
        EXPECT_EQ(Host().Console().FailedCommands(), failedBefore + 1);
        // The whole list is compared, so there may be only one notice, even for the row in which
        // all three numbers are out of range.
        EXPECT_EQ(TakeNotices(), std::vector<std::string>{
                                     std::string(row.beyond) +
                                     " is out of range; each number is from -1000000 to 1000000; nothing changed"});
        EXPECT_TRUE(Snapshot(Session()) == before);
    }
    // The limits themselves are allowed: 1000000 is accepted here, while -1000001 was refused
    // above.
    Run("sim_car_velocity 1000000 -1000000 0");
    EXPECT_TRUE(TakeNotices().empty());
    EXPECT_FLOAT_EQ(Session().CarState().velocity.X, 1e6f);
}

TEST_F(SessionCommands, HelpSaysWhatStateAndTimePrintAndTabOffersTheWords) {
    Run("help sim_state; help sim_time");
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{
                  "sim_state: prints time T car X Y Z VX VY VZ ball X Y Z VX VY VZ (uu, uu/s; - for each field of an "
                  "absent body)",
                  "sim_time: prints time T clock C, the session's time (s) and the match clock (- without one)"}));
    // The trailing space means that the command word is finished and its argument is being
    // completed. The words come back in alphabetical order, and once the single argument is
    // complete nothing more is offered.
    EXPECT_EQ(Host().Console().Complete("sim_mode "),
              (std::vector<std::string>{"freeplay", "match", "menu", "training"}));
    EXPECT_EQ(Host().Console().Complete("sim_mode m"), (std::vector<std::string>{"match", "menu"}));
    EXPECT_EQ(Host().Console().Complete("sim_pause "), (std::vector<std::string>{"0", "1"}));
    EXPECT_TRUE(Host().Console().Complete("sim_mode match ").empty());
}

// Sets every part of the scene by command and reads it back from the session. The numbers, such as
// 3.5 and -0.5, have exact float forms, so exact comparison is right here.
TEST_F(SessionCommands, GoodWordsSetTheScene) {
    Run("sim_pause 1; sim_mode training; sim_car_location 1 -2 3.5; sim_car_velocity -3 4 0");
    // sim_wheels has to come before sim_wheel, since it sets how many wheels there are; index 2 is
    // then the last of three.
    Run("sim_ball_location 3 -4 12; sim_ball_velocity 0 0 -6000; sim_wheels 3; sim_wheel 2 -0.5 -12 -40");
    EXPECT_TRUE(TakeNotices().empty());
    EXPECT_EQ(Session().Mode(), host::GameMode::Training);
    EXPECT_TRUE(SameVector(Session().CarState().location, {1.0f, -2.0f, 3.5f}));
    EXPECT_TRUE(SameVector(Session().CarState().velocity, {-3.0f, 4.0f, 0.0f}));
    EXPECT_TRUE(SameVector(Session().BallState().location, {3.0f, -4.0f, 12.0f}));
    EXPECT_TRUE(SameVector(Session().BallState().velocity, {0.0f, 0.0f, -6000.0f}));
    // An ASSERT, because the lines below index wheel 2 and must not run on a shorter list.
    ASSERT_EQ(Session().CarState().wheels.size(), 3u);
    EXPECT_EQ(Session().CarState().wheels[2].steer, -0.5f);
    EXPECT_EQ(Session().CarState().wheels[2].suspension, -12.0f);
    EXPECT_EQ(Session().CarState().wheels[2].spin, -40.0f);

    // Taking a body away makes its pointer null, which is how the rest of the program sees that it
    // is absent; setting it to 1 brings it back.
    Run("sim_car 0; sim_ball 0");
    EXPECT_EQ(Session().LocalCar(), nullptr);
    EXPECT_EQ(Session().Ball(), nullptr);
    Run("sim_car 1; sim_ball 1");
    EXPECT_NE(Session().LocalCar(), nullptr);
    EXPECT_NE(Session().Ball(), nullptr);
    Run("sim_mode menu");
    EXPECT_EQ(Session().LocalCar(), nullptr);  // no car in the menu
    Run("sim_mode freeplay; sim_seed 99");     // a new seed starts over from a kick-off
    EXPECT_EQ(control_->Seed(), 99u);
    EXPECT_TRUE(SameVector(Session().BallState().location, {0.0f, 0.0f, float(sim::kBallRestZ)}));
    EXPECT_EQ(Session().CarState().location.Z, float(sim::kCarRestZ));
}

TEST_F(SessionCommands, PausedValuesStayWhileTicksAndPlayerInputGoOn) {
    // The handler holds a reference to the local counter, while the host belongs to the fixture
    // and outlives the test body. The guest is therefore removed at the end, before the counter
    // goes out of scope.
    const auto guest = Host().Plugins().AddGuest("counter");
    int inputs = 0;
    guest.game->HookEvent(kPlayerInput, [&](std::string) { ++inputs; });
    Run("sim_pause 1; sim_car_location 1 2 3; sim_ball_location 3 -4 12; sim_wheel 0 -0.5 4 5");
    const Snapshot set(Session());
    // A frame is two ticks, so 30 frames add 60 inputs. A pause freezes the simulated values only;
    // the tick loop and its events go on.
    Host().Frames().RunFrames(30);
    EXPECT_TRUE(Snapshot(Session()) == set);
    EXPECT_EQ(inputs, 60);

    Run("sim_car 0");  // no local car: no player input
    // With a local car these five frames would have brought the count to 70.
    Host().Frames().RunFrames(5);
    EXPECT_EQ(inputs, 60);

    Run("sim_car 1; sim_pause 0");
    Host().Frames().RunFrames(30);
    // Shows that the earlier equality was due to the pause: the same 30 frames do change the
    // session once it is lifted.
    EXPECT_FALSE(Snapshot(Session()) == set);
    EXPECT_EQ(inputs, 120);
    Host().Plugins().RemoveGuest("counter");
}

// [SECTION] The scene

TEST_F(SessionCommands, TheSceneShowsTheSimulatedCarAndBallWithASecondOfTheirWay) {
    // At 60 frames a second, 90 frames are 180 ticks, hence the scene time of 1.5.
    Host().Frames().RunFrames(90);  // a second and a half
    support::SceneState scene = control_->Scene();
    EXPECT_EQ(scene.mode, "freeplay");
    EXPECT_NEAR(scene.time, 1.5, 1e-9);
    EXPECT_FALSE(scene.clock);
    EXPECT_FALSE(scene.paused);
    ASSERT_EQ(scene.cars.size(), 1u);
    const support::SceneCar& car = scene.cars[0];
    EXPECT_TRUE(car.local && car.present);
    // The simulated car belongs to no team, which the scene gives as -1; recorded cars use 0 for
    // blue and 1 for orange.
    EXPECT_EQ(car.team, -1);
    EXPECT_EQ(car.location.x, Session().CarState().location.X);
    EXPECT_EQ(car.yaw, Session().CarState().rotation.Y);
    // One place a tick over the last second, the newest where the car is now.
    ASSERT_GE(car.trail.size(), 120u);
    // Either count is accepted, so the test does not fix whether the place exactly one second old
    // is still kept. The lower bound above also makes the back() calls below valid.
    ASSERT_LE(car.trail.size(), 121u);
    EXPECT_EQ(car.trail.back().y, car.location.y);
    EXPECT_EQ(scene.ballTrail.size(), car.trail.size());
    EXPECT_EQ(scene.ballTrail.back().z, scene.ball.z);

    Run("sim_pause 1; sim_car 0");
    scene = control_->Scene();
    EXPECT_TRUE(scene.paused);
    // A removed car keeps its entry in the list and is only marked as not present, so cars[0]
    // stays valid.
    EXPECT_FALSE(scene.cars[0].present);
    Run("sim_car 1; sim_pause 0; sim_seed 5");  // a new kick-off: the way so far is gone
    scene = control_->Scene();
    EXPECT_EQ(scene.time, 0.0);
    EXPECT_TRUE(scene.cars[0].trail.empty());
}

// [SECTION] Recorded telemetry

const fs::path kFixture = fs::path(TRENDORA_TEST_DATA) / "telemetry-small.csv";

// Checks the rows as read, then the values sampled between them. Bodies move in a straight line
// between two rows, but a car is never drawn towards a row in which it is absent.
TEST(Telemetry, ReadsTheFixtureByHeaderNames) {
    const sim::TelemetryParse parsed = sim::ReadTelemetry(kFixture);
    ASSERT_TRUE(parsed) << parsed.Error().message;
    const auto& frames = parsed->frames;
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(parsed->Duration(), 2.5);
    ASSERT_EQ(parsed->players.size(), 1u);
    EXPECT_TRUE(frames[0].cars[0].present);
    EXPECT_TRUE(SameVector(frames[0].cars[0].location, {0.0f, -1000.0f, 17.01f}));
    EXPECT_TRUE(SameVector(frames[2].cars[0].velocity, {200.0f, 1000.0f, 0.0f}));
    EXPECT_FLOAT_EQ(frames[2].cars[0].rotation.Y, 1.3708f);
    EXPECT_FALSE(frames[3].cars[0].present);  // empty car fields: no car at that moment
    EXPECT_TRUE(frames[3].ball.present);
    EXPECT_TRUE(SameVector(frames[5].ball.velocity, {500.0f, 0.0f, 400.0f}));

    struct Case {
        double seconds;
        bool car;
        // Compared only when the car is expected, so the 0 in the row for 1.75 s means nothing.
        float carY;  // when there is a car
        float ballX;
    };
    // At 0.25 s the car has driven 250 uu from -1000 at 1000 uu/s, which gives -750. At 1.25 s it
    // is held because the next row has no car, while the ball, on its own, is already halfway to
    // its next place at 125.
    const Case cases[] = {
        {0.0, true, -1000.0f, 0.0f},   {0.25, true, -750.0f, 0.0f},  // between rows
        {1.25, true, 0.0f, 125.0f},                                  // the car held at its last row before it goes
        {1.75, false, 0.0f, 375.0f},   {2.25, true, -4483.0f, 625.0f},
        {9.0, true, -4358.0f, 750.0f},  // past the end: the last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const sim::TelemetryFrame at = sim::SampleAt(*parsed, c.seconds);
        EXPECT_EQ(at.cars[0].present, c.car);
        if (c.car) {
            EXPECT_FLOAT_EQ(at.cars[0].location.Y, c.carY);
        }
        EXPECT_FLOAT_EQ(at.ball.location.X, c.ballX);
    }
}

TEST(Telemetry, RefusesAMalformedFileNamingTheLine) {
    // The full header of 16 columns. The expected field counts, and the cases that cut or repeat
    // columns, are built on it.
    const std::string header =
        "time,car_x,car_y,car_z,car_vx,car_vy,car_vz,car_pitch,car_yaw,car_roll,ball_x,ball_y,ball_z,ball_vx,"
        "ball_vy,ball_vz\n";
    const std::string row = "0,1,2,17,0,0,0,0,0,0,0,0,93,0,0,0\n";
    // Makes a valid row in which only the time varies, so that a case can break the order of times
    // and nothing else.
    auto at = [](const char* time) { return std::string(time) + ",1,2,17,0,0,0,0,0,0,0,0,93,0,0,0\n"; };
    struct Case {
        std::string text;
        std::size_t line;
        std::string says;
    };
    // The zip case passes an explicit length because its bytes contain a zero, at which a plain
    // literal would end. In the repeated-column case substr(5) drops "time," from the header, so
    // that "time" stands there exactly twice.
    const Case cases[] = {
        {"", 0, "is empty; recordings are read as the replay viewer's positions JSON"},
        {"  \n", 0, "holds only white space"},
        {"\n" + row, 1, "an empty line where the header line should be"},
        {"\x1F\x8B\x08\x00" + row, 0, "is gzip-compressed; unpack it first (gunzip)"},
        {std::string("PK\x03\x04\x14\x00", 6) + row, 0, "is binary data, not text"},
        {"time;car_x;car_y\n0;1;2\n", 1,
         "the columns are separated by \";\"; a recording's CSV separates them by commas"},
        {"time\tcar_x\n0\t1\n", 1, "the columns are separated by tabs"},
        {"# my notes\nhello\n", 1, "the first line, \"# my notes\", names none of the columns; recordings are read as"},
        {"time,car_x\n0,1\n", 1, "no column \"car_y\""},
        {"time,time," + header.substr(5) + row, 1, "\"time\" appears twice"},
        {header, 2, "no data rows"},
        {header + row + "1,2,3\n", 3, "3 fields where the header has 16"},
        {header + row + "1,1,2,17,0,0,0,0,0,0,0,0,93,0,0,0,7\n", 3, "17 fields where the header has 16"},
        {header + "0,abc,2,17,0,0,0,0,0,0,0,0,93,0,0,0\n", 2, "car_x: \"abc\" is not a finite number"},
        {header + "0,1,2,17,0,0,0,0,0,0,0,0,nan,0,0,0\n", 2, "ball_z"},
        {header + "0,1,2,17,0,1e39,0,0,0,0,0,0,93,0,0,0\n", 2, "car_vy: 1e39 is out of range"},
        {header + ",1,2,17,0,0,0,0,0,0,0,0,93,0,0,0\n", 2, "time is empty"},
        {header + row + at("1") + "2,,,17,,,,,,,0,0,93,0,0,0\n", 4, "car fields are partly empty"},
        {header + row + "1,1,2,17,0,0,0,0,0,0,0,,93,0,0,0\n", 3, "ball fields are partly empty"},
        {header + row + at("1") + at("0.5"), 4, "time 0.5 does not come after"},
        {header + row + at("0"), 3, "does not come after"},
        {header + row + "\n\n" + at("x1"), 5, "time: \"x1\""},
        // Outside input is quoted with its escapes shown, a line's worth at most.
        {header + "0,\x1b[2J\x1b]0;x\x07,2,17,0,0,0,0,0,0,0,0,93,0,0,0\n", 2,
         "car_x: \"\\x1b[2J\\x1b]0;x\\x07\" is not a finite number"},
        {std::string(100000, 'x') + "\n" + row, 1,
         "the first line, \"" + std::string(60, 'x') + "...\" (100000 bytes), names none"},
        {"{\"frames\": [\"" + std::string(100000, 'a') + "\x01\"]}", 0,
         "last read: \"\\\"" + std::string(59, 'a') + "...\" (100009 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const sim::TelemetryParse parsed = sim::ParseTelemetry(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.Error().line, c.line);
        EXPECT_NE(parsed.Error().message.find(c.says), std::string::npos) << parsed.Error().message;
        // Keeps the message short however long the offending input is: two of the cases carry
        // 100000 characters and must be quoted in part only.
        EXPECT_LT(parsed.Error().message.size(), 400u) << parsed.Error().message;
    }
    // The same text with CR LF line ends, a byte-order mark and an empty last line reads fine.
    std::string crlf = "\xEF\xBB\xBF" + header + row + at("1.5") + "\n";
    // Inserting the CR moves the LF one place on, so the search resumes two places after the
    // insertion. From at_ + 1 it would find the same LF again and never finish.
    for (std::size_t at_ = crlf.find('\n'); at_ != std::string::npos; at_ = crlf.find('\n', at_ + 2))
        crlf.insert(at_, "\r");
    const sim::TelemetryParse parsed = sim::ParseTelemetry(crlf);
    ASSERT_TRUE(parsed) << parsed.Error().message;
    EXPECT_EQ(parsed->frames.size(), 2u);
    // The initialiser gives line, path and message in that order. An error with a line prints it
    // after the file name; the JSON case further down shows the form with a path instead.
    EXPECT_EQ(sim::DescribeError("a.csv", {3, "", "x"}), "a.csv:3: x");
    const sim::TelemetryParse missing = sim::ReadTelemetry("/nonexistent/a.csv");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.Error().line, 0u);
}

class TelemetryPlayback : public HostTest {
protected:
    // A constructor cannot use ASSERT, which returns from the function, so the failure is recorded
    // with EXPECT and the if keeps an unreadable fixture from being dereferenced.
    TelemetryPlayback() : HostTest({}), control_(sim::SessionControl::Install(Host().Console(), Host().Frames())) {
        sim::TelemetryParse parsed = sim::ReadTelemetry(kFixture);
        EXPECT_TRUE(parsed) << parsed.Error().message;
        if (parsed) control_->Play(std::move(*parsed));
    }
    host::GameSession& Session() { return Host().Frames().Session(); }
    // Advances by single ticks of 1/120 s, so the times in the tests are tick counts: 30 is 0.25
    // s.
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) Host().Frames().Tick();
    }

    std::shared_ptr<sim::SessionControl> control_;
};

// The state line carries every field whole, however large: the lowest float, with its 39 digits,
// reads back as itself.
TEST_F(TelemetryPlayback, StateIsNeverCutShortHoweverLargeTheValues) {
    const std::string low = "-3.4028234e38";
    std::string fields;
    // Builds six large values, used for the car's place and velocity and again for the ball's.
    // With three zeros for the rotation between them and the time in front, a row has the 16
    // fields the header names.
    for (int field = 0; field < 6; ++field) fields += "," + low;
    const std::string row = fields + ",0,0,0" + fields + "\n";
    sim::TelemetryParse parsed = sim::ParseTelemetry(
        "time,car_x,car_y,car_z,car_vx,car_vy,car_vz,car_pitch,car_yaw,car_roll,ball_x,ball_y,ball_z,ball_vx,"
        "ball_vy,ball_vz\n0" +
        row + "1" + row);
    ASSERT_TRUE(parsed) << parsed.Error().message;
    control_->Play(std::move(*parsed));
    // Discards what was logged so far, so that the single line counted below is the answer to
    // sim_state.
    TakeLog();
    Run("sim_state");
    const std::vector<std::string> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    std::istringstream words(log[0]);
    std::vector<std::string> said{std::istream_iterator<std::string>(words), {}};
    ASSERT_EQ(said.size(), 16u) << log[0];
    // The line splits into "time", T, "car", six numbers, "ball" and six numbers. Words 3 to 8 and
    // 10 to 15 are therefore the values, and words 2 and 9 the labels.
    for (const std::size_t at : {3u, 4u, 5u, 6u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u}) {
        // The text is read as a double and narrowed to float, so a number that lost even one digit
        // to a short buffer would come out far from the lowest float.
        EXPECT_EQ(static_cast<float>(std::stod(said[at])), -std::numeric_limits<float>::max()) << said[at];
        EXPECT_TRUE(said[at].ends_with(".00")) << said[at];
    }
}

TEST_F(TelemetryPlayback, PlaysInSimulatedTimeAndDerivesTheWheels) {
    EXPECT_FLOAT_EQ(Session().CarState().location.Y, -1000.0f);
    Ticks(30);  // a quarter of a second
    EXPECT_NEAR(Session().CarState().location.Y, -750.0f, 0.01);
    // Driving straight at 1000 uu/s: the wheels spin at speed over radius and do not steer.
    const auto& wheels = Session().CarState().wheels;
    // The reference in the line above is read again after later ticks, so the playback has to
    // refill this wheel list rather than put another in its place.
    ASSERT_EQ(wheels.size(), 4u);
    // Front and rear wheels have their own radii, so the same speed gives each pair its own spin;
    // wheel 0 stands for the front and wheel 3 for the rear.
    EXPECT_NEAR(wheels[0].spin, 1000.0 / sim::kFrontWheelRadius, 1e-3);
    EXPECT_NEAR(wheels[3].spin, 1000.0 / sim::kRearWheelRadius, 1e-3);
    EXPECT_EQ(wheels[0].steer, 0.0f);

    Ticks(60 + 15);  // into the turn between 0.5 s and 1 s: yaw falls, so the car steers left
    EXPECT_LT(wheels[0].steer, -0.01f);
    EXPECT_EQ(wheels[2].steer, 0.0f);
    for (const host::Wheel& wheel : wheels) EXPECT_LE(std::fabs(wheel.suspension), sim::kSuspensionTravel);

    // 210 is the running total of ticks and 105 what has been played so far (30 + 60 + 15); 210
    // ticks are 1.75 s.
    Ticks(210 - 105);  // 1.75 s: the car is gone from the recording, the ball plays on
    EXPECT_EQ(Session().LocalCar(), nullptr);
    EXPECT_NEAR(Session().BallState().location.X, 375.0, 0.1);
    Ticks(60);  // 2.25 s: back at a kick-off spot
    ASSERT_NE(Session().LocalCar(), nullptr);
    EXPECT_NEAR(Session().CarState().location.Y, -4483.0, 0.1);

    Run("sim_pause 1; sim_car_location 5 5 5");  // paused, playback and hand values stay
    Ticks(60);
    EXPECT_TRUE(SameVector(Session().CarState().location, {5.0f, 5.0f, 5.0f}));
    Run("sim_pause 0");
    Ticks(60 + 30);  // past the end at 2.5 s: round again from the first row
    EXPECT_LT(control_->CurrentPlayback()->Time(), 1.0);
    // The expected place is worked out from the playback's own time, so the test does not depend
    // on the exact tick at which the recording starts over. It holds for the first second, where
    // the car drives at 1000 uu/s from -1000; at 0.4 s it would be at -600.
    EXPECT_NEAR(Session().CarState().location.Y, -1000.0 + 1000.0 * control_->CurrentPlayback()->Time(), 0.5);
}

// [SECTION] The replay viewer's positions JSON

const fs::path kPositions = fs::path(TRENDORA_TEST_DATA) / "positions-small.json";

TEST(Positions, ReadsEveryPlayerHoldsAndDemolitions) {
    const sim::TelemetryParse parsed = sim::ReadTelemetry(kPositions);
    ASSERT_TRUE(parsed) << parsed.Error().path << ": " << parsed.Error().message;
    const sim::Recording& recording = *parsed;
    ASSERT_EQ(recording.players.size(), 2u);
    EXPECT_EQ(recording.players[1].name, "Blue 1");
    EXPECT_EQ(recording.players[1].team, 0);
    EXPECT_EQ(recording.players[0].team, 1);
    ASSERT_EQ(recording.frames.size(), 8u);
    EXPECT_NEAR(recording.Duration(), 0.35, 1e-9);  // recording time starts at the first frame
    EXPECT_EQ(recording.frames[0].time, 0.0);
    EXPECT_EQ(recording.frames[3].clock, 299.0);
    // A player is found by full name in any letter case, or by index written as text. An index
    // past the last player or only part of a name finds nothing.
    EXPECT_EQ(*sim::FindPlayer(recording, "BLUE 1"), 1u);
    EXPECT_EQ(*sim::FindPlayer(recording, "1"), 1u);
    EXPECT_FALSE(sim::FindPlayer(recording, "2"));
    EXPECT_FALSE(sim::FindPlayer(recording, "Blue"));

    const auto car = [&](std::size_t frame, std::size_t player) { return recording.frames[frame].cars[player]; };
    // Frame 2 repeats frame 1: one update held, played as the line between frames 1 and 3.
    EXPECT_FLOAT_EQ(car(2, 0).location.Y, -900.0f);
    // Velocities from the positions: central differences, one-sided at the ends and at breaks.
    EXPECT_NEAR(car(0, 0).velocity.Y, 1000.0, 0.01);
    // Frame 2 lies between -950 in frame 1 and -850 in frame 3, 0.1 s apart, so its velocity is
    // 100 / 0.1 = 1000. Taken from the held position itself, it would have been 0 between frames 1
    // and 2.
    EXPECT_NEAR(car(2, 0).velocity.Y, 1000.0, 0.01);
    EXPECT_NEAR(car(2, 1).velocity.Y, -1000.0, 0.01);  // before the demolition: backwards only
    EXPECT_NEAR(recording.frames[4].ball.velocity.X, 1000.0, 0.01);
    // The demolition: no car in frames 3 and 4, back at a kick-off spot in frame 5, at rest.
    EXPECT_FALSE(car(3, 1).present);
    EXPECT_FALSE(car(4, 1).present);
    EXPECT_TRUE(car(5, 1).present && car(5, 1).breakBefore);
    // The jump from the place of the demolition to the kick-off spot must not be turned into a
    // velocity, which breakBefore prevents by cutting the differences at this frame.
    EXPECT_EQ(car(5, 1).velocity.X, 0.0f);
    // Sampled between frames, each car on its own: Blue 1 stays where it was last seen, and still.
    const sim::TelemetryFrame at = sim::SampleAt(recording, 0.125);
    // 0.125 s is halfway between frame 2 at -900 and frame 3 at -850. Blue 1 has no place in frame
    // 3, so it keeps 400 from frame 2.
    EXPECT_NEAR(at.cars[0].location.Y, -875.0, 0.01);
    EXPECT_FLOAT_EQ(at.cars[1].location.Y, 400.0f);
    EXPECT_EQ(at.cars[1].velocity.Y, 0.0f);
    // The clock is not blended: frame 3 already says 299, but until its time is reached the clock
    // of frame 2 holds.
    EXPECT_EQ(at.clock, 300.0);
    EXPECT_FALSE(sim::SampleAt(recording, 0.17).cars[1].present);
}

TEST(Positions, RefusesABadFileNamingWhere) {
    const std::string good = ReadFile(kPositions);
    // Returns the good file with one passage replaced. The passage has to occur exactly once,
    // otherwise the edit could land in another frame than the one the case names; whoever changes
    // the fixture must keep these passages unique.
    auto with = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from << " is not unique";
        return text.replace(at, from.size(), to);
    };
    struct Case {
        std::string text;
        const char* path;
        const char* says;
    };
    // Each case spoils one thing, so the path shows precisely what was refused. Removing one entry
    // leaves 7 against 8 frames, and the path then names the list instead of an element.
    const Case cases[] = {
        {good.substr(0, good.size() / 2), "players[0][3]", "not valid JSON at byte"},
        {"[1, 2]", "", "is a JSON list"},
        {with("[0, -850, 17, 0, 1.5708, 0, 0]", "[0, -850, 17, 0, 1.5708, 0]"), "players[0][3]",
         "6 entries where a player's frame [x, y, z, pitch, yaw, roll, flag] has 7"},
        {with("[0, -800, 17,", "[0, \"-800\", 17,"), "players[0][4][1]", "expected a number, found a text"},
        {with("[0, -750, 17, 0, 1.5708, 0, false]", "[0, -750, 17, 0, 1.5708, 0, 2]"), "players[0][5][6]",
         "expected true, false, 0, 1 or -100"},
        {with("[0, -700, 17,", "[0, null, 17,"), "players[0][6][1]", "found null"},
        {with("[0, -650, 17,", "[0, 1e39, 17,"), "players[0][7][1]", "out of range"},
        {with("[0, -650, 17,", "[0, 1e999, 17,"), "players[0][7]", ""},
        {with("[200, 0, 92.75], ", ""), "ball", "7 entries where frames has 8"},
        {with("[10, 450, 17, 0, -1.5708, 0, false], ", ""), "players[1]", "7 entries where frames has 8"},
        {with("[\"Orange 1\", \"Blue 1\"]", "[\"Orange 1\"]"), "names", "1 entries where players has 2"},
        {with("[1, 0]}", "[1, 2]}"), "colors[1]", "a colour is 0 (blue) or 1 (orange)"},
        {with("10.2]", "10.1]"), "frames[4][2]", "does not come after the previous frame's"},
        {with("[0.05, 300, 10.0]", "[0.05, 300]"), "frames[0]", "2 entries where a frame [delta, clock, time] has 3"},
        {with("\"ball\":", "\"balls\":"), "", "no \"ball\" list"},
        {with("\"names\":", "\"ball\": [], \"names\":"), "ball", "appears twice"},
        {with("\"players\": [", "\"players\": {\"a\": 1}, \"x\": ["), "players", "expected a list, found an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 300));
        const sim::TelemetryParse parsed = sim::ParseTelemetry(c.text);
        ASSERT_FALSE(parsed);
        // JSON errors are located by path, so the line stays 0; the CSV errors do the opposite.
        EXPECT_EQ(parsed.Error().line, 0u);
        // A prefix test: the path may go deeper than the case says, and an empty expected path
        // accepts any.
        EXPECT_EQ(parsed.Error().path.rfind(c.path, 0), 0u) << parsed.Error().path << ": " << parsed.Error().message;
        EXPECT_NE(parsed.Error().message.find(c.says), std::string::npos) << parsed.Error().message;
    }
    EXPECT_EQ(sim::DescribeError("m.json", {0, "players[2][517]", "x"}), "m.json: players[2][517]: x");
}

// [SECTION] Recordings from outside: times no match has, other encodings, pipes

// A recording of one car standing still at `times`, in either format.
std::string CsvAt(std::initializer_list<const char*> times) {
    // The times are passed as text so that spellings such as 1e-300 or inf reach the parser as
    // written. The velocity columns are left out, which the parser accepts.
    std::string text = "time,car_x,car_y,car_z,car_pitch,car_yaw,car_roll,ball_x,ball_y,ball_z\n";
    for (const char* time : times) text += std::string(time) + ",0,0,17,0,0,0,0,0,93\n";
    return text;
}
std::string JsonAt(std::initializer_list<const char*> times) {
    std::string frames, ball, car;
    for (const char* time : times) {
        // frames is still empty only on the first pass, so one test decides the separator for all
        // three lists, which grow together and stay equally long.
        const char* comma = frames.empty() ? "" : ",";
        frames += comma + std::string("[0,300,") + time + "]";
        ball += comma + std::string("[0,0,93]");
        car += comma + std::string("[0,0,17,0,0,0,0]");
    }
    return "{\"frames\":[" + frames + "],\"ball\":[" + ball + "],\"players\":[[" + car + "]]}";
}

TEST(Telemetry, RefusesTimesNoMatchHasNamingTheFrame) {
    struct Case {
        std::string text;
        std::size_t line;
        const char* path;
        const char* says;
    };
    const Case cases[] = {
        {CsvAt({"-3.4e38", "0", "3.4e38"}), 3, "", "time 0 is more than a day after the first row's -3.4e+38"},
        {JsonAt({"-3.4e38", "0", "3.4e38"}), 0, "frames[1][2]",
         "time 0 is more than a day after the first frame's -3.4e+38"},
        {CsvAt({"-1e20", "0", "1"}), 3, "", "time 0 is more than a day after"},
        {JsonAt({"-1e20", "0", "1"}), 0, "frames[1][2]", "time 0 is more than a day after"},
        {CsvAt({"0", "86400.5"}), 3, "", "time 86400.5 is more than a day after the first row's 0"},
        // Apart in the file, together once counted from the first time.
        {CsvAt({"-50000", "1e-300", "2e-300"}), 4, "",
         "time 2e-300 falls together with the previous row's 1e-300 counted from the first row's -50000"},
        {JsonAt({"-50000", "1e-300", "2e-300"}), 0, "frames[2][2]",
         "time 2e-300 falls together with the previous frame's 1e-300"},
        {CsvAt({"0", "inf"}), 3, "", "time: \"inf\" is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const sim::TelemetryParse parsed = sim::ParseTelemetry(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.Error().line, c.line);
        EXPECT_EQ(parsed.Error().path, c.path);
        EXPECT_NE(parsed.Error().message.find(c.says), std::string::npos) << parsed.Error().message;
    }
    // The accepted side of the limit: from -10 to 86390 is exactly 86400 s, a full day. Around
    // 1e15 doubles are 0.125 apart, so the second JSON time is still later than the first.
    for (const std::string& text : {CsvAt({"-10", "86390"}), JsonAt({"1e15", "1000000000000000.2"})}) {
        const sim::TelemetryParse parsed = sim::ParseTelemetry(text);
        EXPECT_TRUE(parsed) << text << ": " << parsed.Error().message;
    }
}

// Rounding to tenths comes before the split into minutes, so 59.96 becomes 1:00.0 and not 0:60.0.
// Negative times and NaN give zero, and huge ones stop at 1000000000 s, which is 16666666 minutes
// and 40 seconds.
TEST(Telemetry, FormatsAnyTimeAsMinutesAndSeconds) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "0:00.0"},          {404.25, "6:44.3"},      {59.96, "1:00.0"},           {-5.0, "0:00.0"},
        {std::nan(""), "0:00.0"}, {1e37, "16666666:40.0"}, {HUGE_VAL, "16666666:40.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(sim::FormatRecordingTime(c.seconds), c.text) << c.seconds;
}

// ASCII text as UTF-16, little or big end first.
std::string Utf16(std::string_view text, bool little) {
    std::string wide;
    // The braces build a string of two characters, one of them zero. The zero follows the letter
    // in little-endian text and precedes it in big-endian text.
    for (char c : text) wide += little ? std::string{c, '\0'} : std::string{'\0', c};
    return wide;
}

// Text without a mark has to be recognised by its zero bytes alone. All forms give the same
// message, so the user learns what to do rather than seeing a complaint about columns or JSON.
TEST(Telemetry, RefusesUtf16TextWithOrWithoutAMark) {
    const std::string csv = CsvAt({"0", "1"}), json = JsonAt({"0", "1"});
    for (const std::string& text : {"\xFF\xFE" + Utf16(csv, true), "\xFE\xFF" + Utf16(csv, false), Utf16(csv, true),
                                    Utf16(json, true), Utf16(json, false), "\xFF\xFE" + Utf16(json, true)}) {
        const sim::TelemetryParse parsed = sim::ParseTelemetry(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.Error().message, "UTF-16 text: save it as UTF-8");
        EXPECT_EQ(parsed.Error().line, 0u);
    }
}

// A named pipe in a fresh folder, and a writer for it on its own thread.
class TelemetryPipe : public ::testing::Test {
protected:
    TelemetryPipe() : home_(std::vector<std::string>{}, false), fifo_(home_.Path() / "match.csv") {
        EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    }
    // A thread that is still joinable when destroyed ends the program. The join also has to come
    // before the members go, because the writer uses the path and the flag.
    ~TelemetryPipe() override {
        if (writer_.joinable()) writer_.join();
    }
    // Opens the pipe for writing (once a reader is there), writes `text`, and keeps it open until
    // `close` is fulfilled (or a generous deadline passes, so that a reader waiting for the end fails
    // rather than hangs).
    void Write(std::string text, std::shared_future<void> close) {
        // The text moves into the thread and the future is copied, so neither depends on the
        // caller's variables. The previous thread must have been joined, since assigning over a
        // joinable one ends the program.
        writer_ = std::thread([this, text = std::move(text), close] {
            // Opening a pipe for writing blocks until someone opens it for reading, so Write can
            // be called before the reader starts.
            const int fd = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            // A write to a pipe may take only part of the data, so the loop goes on from what was
            // accepted.
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
                if (wrote <= 0) break;
                done += static_cast<std::size_t>(wrote);
            }
            // While the pipe stays open the reader sees no end of file. Running into the deadline
            // means that the reader was waiting for that end, and the flag tells the test so.
            if (close.wait_for(std::chrono::seconds(30)) != std::future_status::ready) closedFirst_ = true;
            ::close(fd);
        });
    }

    TempHome home_;
    fs::path fifo_;
    std::thread writer_;
    // Set on the writer's thread and read on the test's, hence atomic.
    std::atomic<bool> closedFirst_ = false;
};

// A file that cannot be a recording is refused from its first lines: the rest is not waited for,
// nor held in memory.
TEST_F(TelemetryPipe, RefusesFromTheFirstLinesWithoutWaitingForTheRest) {
    // 65 entries in an unfinished document: the last has index 64 and is the first beyond the
    // limit of 64 players. The refusal has to come from there, as the closing brackets never
    // arrive.
    std::string manyNames = "{\"names\": [";
    for (int k = 0; k < 65; ++k) manyNames += "\"\",";
    std::string manyPlayers = "{\"players\": [";
    for (int k = 0; k < 65; ++k) manyPlayers += "[],";
    const struct {
        std::string head;
        std::size_t line;
        const char* path;
        const char* says;
    } cases[] = {
        {"time,car_x\n0,1\n", 1, "", "no column \"car_y\""},
        {manyNames, 0, "names[64]", "more than 64 players"},
        {manyPlayers, 0, "players[64]", "more than 64 players"},
        {"{\"frames\": [[0,300,0],[0,300,1]], \"ball\": [[0,0,93],[0,0,93],[0,0,93],", 0, "ball[2]",
         "more entries than frames has (2)"},
        {CsvAt({"0", "-1"}), 3, "", "time -1 does not come after the previous row's 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        std::promise<void> read;
        // Reset before the new writer starts, so that a late setting from one case cannot be
        // mistaken for the next one's.
        closedFirst_ = false;
        Write(c.head, read.get_future().share());
        const sim::TelemetryParse parsed = sim::ReadTelemetry(fifo_);
        // Comes only after ReadTelemetry has returned, which proves that it answered while the
        // pipe was still open. The join then has to precede the read of the flag and the next
        // Write.
        read.set_value();
        writer_.join();
        EXPECT_FALSE(closedFirst_) << "the reader waited for the end of the file";
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.Error().line, c.line);
        EXPECT_EQ(parsed.Error().path, c.path);
        EXPECT_NE(parsed.Error().message.find(c.says), std::string::npos) << parsed.Error().message;
    }
}

TEST_F(TelemetryPipe, SaysItWaitsForAWriterAndReadsWhenOneComes) {
    std::promise<void> waiting;
    // The reader runs on its own thread because it blocks until a writer opens the pipe. Its
    // callback fulfils the promise, which may happen only once: a second set_value would throw.
    std::future<sim::TelemetryParse> parsed =
        std::async(std::launch::async, [&] { return sim::ReadTelemetry(fifo_, [&] { waiting.set_value(); }); });
    waiting.get_future().wait();  // a second without a writer
    std::promise<void> done;
    // Fulfilled beforehand, so the writer closes the pipe right after the text and the reader gets
    // its end of file.
    done.set_value();
    Write(CsvAt({"0", "0.5", "1"}), done.get_future().share());
    const sim::TelemetryParse result = parsed.get();
    ASSERT_TRUE(result) << result.Error().message;
    EXPECT_EQ(result->frames.size(), 3u);
}

// sim_seek, sim_time, sim_speed and sim_state on the positions fixture; --from, --to and
// --player given to the program.
class PositionsPlayback : public HostTest {
protected:
    PositionsPlayback() : HostTest({}), control_(sim::SessionControl::Install(Host().Console(), Host().Frames())) {
        sim::TelemetryParse parsed = sim::ReadTelemetry(kPositions);
        EXPECT_TRUE(parsed) << parsed.Error().message;
        if (parsed) control_->Play(std::move(*parsed));
    }
    // Runs a command and returns its one log line. With any other number of lines it returns the
    // count in brackets, which matches no expected answer and shows in the failure what happened.
    std::string Answer(std::string_view line) {
        Run(line);
        const auto log = TakeLog();
        return log.size() == 1 ? log[0] : "(" + std::to_string(log.size()) + " lines)";
    }

    std::shared_ptr<sim::SessionControl> control_;
};

TEST_F(PositionsPlayback, SeeksAndTellsTheTimeAndTheState) {
    struct Case {
        const char* line;
        const char* time;    // sim_time after it
        const char* notice;  // the start of its notice, or none: a notice is a failed command
    };
    // The cases run in order on one session and build on each other: after the seek to 0.35 every
    // refused line must leave the time there. The end itself can be sought, while 1 lies outside.
    const Case cases[] = {
        {"sim_seek 0.2", "time 0.200 clock 299", nullptr},
        {"sim_seek 0:00.31", "time 0.310 clock 298.5", nullptr},
        {"sim_seek 0", "time 0.000 clock 300", nullptr},
        {"sim_seek 0.35", "time 0.350 clock 298", nullptr},
        {"sim_seek 1", "time 0.350 clock 298", "sim_seek: 1 is outside the recording, which is 0:00.3 (0.3 s) long"},
        {"sim_seek 1:00", "time 0.350 clock 298", "sim_seek: 1:00 is outside the recording"},
        {"sim_seek -1", "time 0.350 clock 298", "sim_seek: expected sim_seek TIME"},
        {"sim_seek 0:60", "time 0.350 clock 298", "sim_seek: expected"},
        {"sim_seek 0:5", "time 0.350 clock 298", "sim_seek: expected"},
        {"sim_seek soon", "time 0.350 clock 298", "sim_seek: expected"},
        {"sim_seek", "time 0.350 clock 298", "sim_seek: expected"},
        {"sim_seek 0.1 0.2", "time 0.350 clock 298", "sim_seek: expected"},
        {"sim_speed 4", "time 0.350 clock 298", nullptr},
        {"sim_speed 4.5", "time 0.350 clock 298", "sim_speed: expected sim_speed F"},
        {"sim_speed 0.2", "time 0.350 clock 298", "sim_speed: expected"},
        {"sim_time now", "time 0.350 clock 298", "sim_time: expected sim_time, without arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::uint64_t failedBefore = Host().Console().FailedCommands();
        Run(c.line);
        EXPECT_EQ(Host().Console().FailedCommands() - failedBefore, c.notice ? 1u : 0u);
        const auto notices = TakeNotices();
        if (c.notice) {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].rfind(c.notice, 0), 0u) << notices[0];
        } else {
            // The text after << is evaluated only when the check fails, so notices[0] is not
            // touched on an empty list.
            EXPECT_TRUE(notices.empty()) << notices[0];
        }
        EXPECT_EQ(Answer("sim_time"), c.time);
    }
    // The two refused speeds that followed have left the accepted 4 in place.
    EXPECT_EQ(control_->Speed(), 4.0);

    // A seek is a break: the state is the recording's at that moment, and the scene knows it.
    Run("sim_seek 0.05");
    EXPECT_EQ(Answer("sim_state"),
              "time 0.050 car 0.00 -950.00 17.00 0.00 1000.00 0.00 ball 50.00 0.00 92.75 1000.00 0.00 0.00");
    support::SceneState scene = control_->Scene();
    EXPECT_TRUE(scene.seeking);
    EXPECT_EQ(scene.clock, 300.0);
    ASSERT_EQ(scene.cars.size(), 2u);
    EXPECT_TRUE(scene.cars[0].local);
    EXPECT_FALSE(scene.cars[1].local);
    EXPECT_EQ(scene.cars[1].name, "Blue 1");
    EXPECT_EQ(scene.cars[1].location.y, 450.0f);
    Host().Frames().Tick();  // at four times the pace: 4/120 s of the recording a tick
    EXPECT_NEAR(control_->Time(), 0.05 + 4.0 / 120.0, 1e-9);
    // The seeking mark lasts from the seek until the next tick has played.
    EXPECT_FALSE(control_->Scene().seeking);
    Run("sim_seek 0.16");  // Blue 1 is demolished
    EXPECT_FALSE(control_->Scene().cars[1].present);
    EXPECT_TRUE(control_->Scene().cars[0].present);
    Run("sim_car 0");  // no local car: every car field "-"
    // The first 40 characters end just inside the ball's second value: enough to see that the
    // car's fields are dashes and the ball's are still numbers.
    EXPECT_EQ(Answer("sim_state").substr(0, 40), "time 0.160 car - - - - - - ball 160.00 0");
}

TEST_F(PositionsPlayback, TheCarMovesAtEveryTickThroughAHeldUpdate) {
    // Orange 1 drives at 1000 uu/s with its update of 0.05 s held once: with the hold played as
    // motion, sim_state shows it further along at every tick.
    Run("sim_speed 0.25");
    // Just below the starting place of -1000, so that the first comparison passes without a
    // special case.
    double before = -1001.0;
    // At a quarter of the pace 168 ticks cover 0.35 s, the whole recording. The state is read
    // before each tick, so the last reading comes just before the end and the loop's return to the
    // start is not seen.
    for (int tick = 0; tick < 4 * 42; ++tick) {
        std::istringstream state(Answer("sim_state"));
        std::string time, t, car, x;
        double y = 0;
        state >> time >> t >> car >> x >> y;
        ASSERT_EQ(car, "car");
        ASSERT_GT(y, before) << "at " << t;
        ASSERT_NEAR(y, -1000.0 + 1000.0 * control_->Time(), 0.01);
        before = y;
        Host().Frames().Tick();
    }
}

TEST_F(PositionsPlayback, AWindowStopsAtItsEndAndTheLoopRestartsAtTheStart) {
    // The end is set first and the seek to 0.1 follows; 60 ticks are half a second, far more than
    // the 0.1 s left in the window, so the time has to stand at exactly 0.2.
    control_->SetEnd(0.2);
    ASSERT_TRUE(control_->Seek(0.1));
    for (int tick = 0; tick < 60; ++tick) Host().Frames().Tick();
    EXPECT_EQ(control_->Time(), 0.2);
    EXPECT_EQ(Answer("sim_time"), "time 0.200 clock 299");
    control_->SetEnd(std::nullopt);
    // From 0.2 s, 20 ticks add about 0.167 s and reach 0.367 s, past the end at 0.35, which leaves
    // the time shortly after the start.
    for (int tick = 0; tick < 20; ++tick) Host().Frames().Tick();  // past 0.35 s: round again
    EXPECT_LT(control_->Time(), 0.1);
    EXPECT_TRUE(control_->Scene().cars[0].trail.size() < 20u);  // the way before the restart is gone
}

TEST(PositionsProgram, PlayerFromAndToAreCheckedAgainstTheRecording) {
    TempHome home(std::vector<std::string>{});
    struct Case {
        std::string options;
        int code;
        const char* says;  // on standard output for 0, else standard error
        // Has a default, so only the case that needs the CSV fixture names a recording.
        fs::path recording = kPositions;
    };
    const Case cases[] = {
        {"--player list", 0, "0  Orange 1  orange\n1  Blue 1  blue\n"},
        {"--player list", 0, "telemetry-small.csv names no players: it holds one car, player 0, the local car\n",
         kFixture},
        {"--player \"blue 1\" --from 0.2 --exec sim_state", 0, "time 0.200 car - - -"},
        {"--player 1 --from 0:00.25 --to 0.31 --frames 60 --exec \"sleep 600; sim_time\"", 0, "time 0.310 clock 298.5"},
        {"--player 2", 2, "--player 2: "},
        {"--player list", 0, "index  name  team\n0  Orange 1"},
        {"--player blue", 2, "--player \"blue\": no player named so in "},
        {"--player \"purple 1\"", 2, "; its players are \"Orange 1\", \"Blue 1\" (or an index, 0 to 1)"},
        {"--from 0:01", 2, "--from 0:01 is outside"},
        {"--from 0.5", 2, "which is 0:00.3 (0.3 s) long"},
        {"--from 1.5x", 2, "--from 1.5x: expected seconds (95.5) or minutes and seconds (1:35.5)"},
        {"--to 2", 2, "--to 2 is outside"},
        {"--from 0.2 --to 0.1", 2, "--to 0.1 does not come after the start at 0:00.2"},
        {"--from lively", 0, ""},
    };
    // Declared outside the loop because the checks after it read the last case's error output. The
    // "--from lively" case must therefore stay last in the table.
    ProgramRun run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        run = RunHostProgram(home.Path(), "--telemetry '" + c.recording.string() + "' " + c.options);
        EXPECT_EQ(run.code, c.code) << run.err;
        // Successful runs answer on standard output and refusals on standard error. An empty
        // expected text matches either, which leaves just the exit code to check.
        const std::string& said = c.code == 0 ? run.out : run.err;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    // The lively start is said (here: none, the car never goes faster than 1,000 uu/s).
    const std::string& said = run.err;
    EXPECT_NE(said.find("from the start: the car never moves faster than 1,000 uu/s after the first kick-off"),
              std::string::npos)
        << said;
}

// [SECTION] The program

TEST(TelemetryProgram, RefusesAMalformedFileWithExitCodeTwo) {
    TempHome home({"Trendora", "TrendoraExamples"});
    const fs::path bad = home.Path() / "bad.csv";
    {
        // The inner block closes the file, and so flushes it, before the program opens it.
        std::ofstream out(bad);
        out << ReadFile(kFixture) << "3.0,1,2,93,4,5,6,oops,x9,0,17.01,0,0,0,0,0,0\n";
    }
    const ProgramRun run = RunHostProgram(home.Path(), "--telemetry '" + bad.string() + "' --frames 10");
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("bad.csv:8: car_x: \"x9\""), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("boost"), std::string::npos) << "an unknown column is no error: " << run.err;
}

TEST(TelemetryProgram, PlaysTheFixtureUnderTheExamples) {
    TempHome home({"Trendora", "TrendoraExamples"});
    const ProgramRun run =
        RunHostProgram(home.Path(), "--telemetry '" + kFixture.string() +
                                        "' --exec 'plugin load trendoraexamples' --exec 'sleep 100; GRAPHTEST 2' "
                                        "--frames 400");
    EXPECT_EQ(run.code, 0) << run.err;
}

// The real ranked match beside the project, as CI lays it out: both files read whole, and the
// positions JSON plays every player with every wheel value within the car's ranges.
const fs::path kSharedData = fs::path(TRENDORA_SHARED_DATA);

// Gives an empty recording when the file is absent, which the test takes as a reason to skip. A
// file that is there but cannot be read fails the test through the EXPECT as well.
sim::Recording ReadRealMatch(const char* name) {
    const fs::path match = kSharedData / name;
    if (!fs::exists(match)) return {};
    sim::TelemetryParse parsed = sim::ReadTelemetry(match);
    EXPECT_TRUE(parsed) << sim::DescribeError(match, parsed.Error());
    return parsed ? std::move(*parsed) : sim::Recording{};
}

TEST(TelemetryProgram, PlaysTheRealMatchWhenPresent) {
    sim::Recording csv = ReadRealMatch("ranked-2v2-match.csv");
    sim::Recording json = ReadRealMatch("ranked-2v2-match.positions.json");
    if (csv.frames.empty() || json.frames.empty()) {
        GTEST_SKIP() << "no recorded match in " << kSharedData << " (the shared data folder beside the project)";
    }
    EXPECT_GT(csv.Duration(), 60.0);
    ASSERT_EQ(json.players.size(), 4u);
    EXPECT_EQ(json.players[2].name, "Orange 2");
    EXPECT_EQ(json.players[2].team, 1);
    // Both files are recordings of one match, so reading either of them whole has to give the same
    // number of frames.
    EXPECT_EQ(json.frames.size(), csv.frames.size());
    EXPECT_EQ(json.frames.front().clock, 300.0);

    TempHome home(std::vector<std::string>{});
    for (std::size_t player = 0; player < json.players.size(); ++player) {
        SCOPED_TRACE(player);
        host::Host host(QuietOptions(home.Path()));
        const auto control = sim::SessionControl::Install(host.Console(), host.Frames());
        // The recording is passed without a move, because every later round plays it again for
        // another player.
        control->Play(json, player);
        // The players start at 0, 90, 180 and 270 s, so the four windows of two minutes together
        // cover more of the match than one window would.
        ASSERT_TRUE(control->Seek(player * 90.0));
        Vector before = host.Frames().Session().CarState().location;
        int stalls = 0, moving = 0;
        for (int tick = 0; tick < 120 * 120; ++tick) {
            host.Frames().Tick();
            const host::Actor& car = host.Frames().Session().CarState();
            for (const host::Wheel& wheel : car.wheels) {
                ASSERT_LE(std::fabs(wheel.steer), sim::kMaxSteerAtRest) << tick;
                ASSERT_LE(std::fabs(wheel.suspension), sim::kSuspensionTravel) << tick;
                ASSERT_LE(std::fabs(wheel.spin), sim::kMaxCarSpeed / sim::kFrontWheelRadius + 1e-3) << tick;
            }
            // Held positions play as motion: a car going faster than 100 uu/s moves at every tick.
            if (host.Frames().Session().LocalCar() && Speed(car.velocity) > 100.0) {
                ++moving;
                // Counts ticks on which a moving car has exactly the place of the tick before, as
                // it would if a held update were played as standing still.
                stalls += SameVector(car.location, before) ? 1 : 0;
            }
            // Updated on every tick, also when the car is slow or absent, so that the comparison
            // is with the tick just before.
            before = car.location;
        }
        // At least a minute of the two must be spent moving; otherwise zero stalls would say
        // little, since only moving ticks are looked at.
        EXPECT_GT(moving, 120 * 60);
        EXPECT_EQ(stalls, 0);
    }
}

}  // namespace
}  // namespace trendora::testing
