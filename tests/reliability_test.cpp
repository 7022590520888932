// Bad input at every entry, one table per entry: plug-in libraries that are no plug-in or carry a
// bad record, odd cvar texts on live plug-ins, settings a graph cannot map, a settings folder that
// cannot be written, malformed telemetry given to the program; and the validator's own parts (the
// frame check, and a stress run that replays from its seed).
// Each row ends with a clear message or the documented safe result, and nothing is lost.

#include <algorithm>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "graphs_harness.h"
#include "support/host_fixture.h"
#include "support/program.h"
#include "trendora/host/canvas.h"
#include "trendora/sim/session_control.h"
#include "trendora/validate/frame_check.h"
#include "trendora/validate/stress.h"

namespace trendora::testing {
namespace {

constexpr const char* kPlayerInput = "Function TAGame.PlayerInput_TA.PlayerInput";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Lines that say a plug-in threw past its guard or failed inside it.
std::vector<std::string> Faults(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (Contains(line, " threw") || Contains(line, " failed")) found.push_back(line);
    }
    return found;
}

// [SECTION] The frame check itself

TEST(FrameCheck, NamesTheFirstCallNoScreenCouldShow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case {
        const char* name;
        Calls calls;
        const char* problem;  // a part of the description; null when the frame is sane
    };
    const Case cases[] = {
        {"an empty frame", {}, nullptr},
        {"a sane frame",
         {SetColor(255, 0, 0, 255), SetPosition(-17, 450), Styled("6000.0", 4.0f), FillBox(700, -350),
          Segment(100, 275, 800, 275, 2.0f), Plain("TOO MANY")},
         nullptr},
        // 1000 rows kept from a larger Graph_MaxSteps, 2000 pixels a step: drawn on, far past the edge
        {"the surplus rows of a line history", {Segment(1996000, 275, 1998000, 275)}, nullptr},
        {"a colour that is no number", {SetColor(255, nan, 0, 255)}, "call 0, SetColor: green nan is not a finite"},
        {"an alpha past 255", {SetColor(0, 0, 0, 255), SetColor(0, 0, 0, 255.5f)}, "call 1, SetColor: alpha 255.5"},
        {"a saturated box", {SetPosition(100, 115), FillBox(kMin, 58)}, "call 1, FillBox: width -2147483648 beyond"},
        {"a position far off", {SetPosition(4000001, 0)}, "SetPosition: x 4000001 beyond 4000000 pixels"},
        {"an infinite line width", {Segment(0, 0, 1, 1, inf)}, "line width inf is not a finite"},
        {"a runaway line end", {Segment(0, 0, 1, -5000000)}, "DrawLine: y2 -5000000 beyond"},
        {"a text scale no cvar gives", {Styled("A", 20.0f)}, "x scale 20 outside 0 to 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> problem = validate::FindAbsurdCall(c.calls);
        if (!c.problem) {
            EXPECT_FALSE(problem) << *problem;
        } else {
            ASSERT_TRUE(problem);
            EXPECT_TRUE(Contains(*problem, c.problem)) << *problem;
        }
    }
}

// [SECTION] Plug-in libraries that are no plug-in, or carry a bad record

class BadLibraries : public HostTest {
protected:
    BadLibraries() : HostTest({"Trendora", "BadVersion", "NullFunctions", "NoObject"}) {}
};

TEST_F(BadLibraries, EachIsRefusedWithItsReasonAndNothingElseChanges) {
    std::ofstream(home_.Plugins() / "Empty.so");  // no bytes at all
    {
        const std::string library = ReadFile(fs::path(TRENDORA_PLUGIN_DIR) / "Trendora.so");
        // Past its headers, short of its code: the loader would fault on the pages that are missing.
        std::ofstream(home_.Plugins() / "Truncated.so", std::ios::binary) << library.substr(0, 4096);
    }
    fs::create_directory(home_.Plugins() / "Folder.so");

    Run("plugin load trendora; Graph_Top 75; GraphToggleSliderInvert 0; Graph_MinVal -123");
    ASSERT_TRUE(Host().Plugins().IsLoaded("Trendora"));
    TakeNotices();
    struct Case {
        const char* line;
        const char* notice;  // a part of the one line the host writes
    };
    const Case cases[] = {
        {"plugin load badversion", "is built for plug-in interface 96, this host speaks 95"},
        {"plugin load nullfunctions", "has an exports record without its create and delete functions"},
        {"plugin load noobject", "NoObject made no plug-in object"},
        {"plugin load empty", "Empty.so cannot be opened"},
        {"plugin load truncated", "Truncated.so is cut short: it needs"},
        {"plugin load folder", "no plug-in named \"folder\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Run(c.line);
        const auto notices = TakeNotices();
        ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
        EXPECT_TRUE(Contains(notices[0], c.notice)) << notices[0];
        EXPECT_EQ(Host().Plugins().LoadedPlugins(), std::vector<std::string>{"Trendora"});
        EXPECT_EQ(Host().Plugins().NotifierCount(), 0u);
        EXPECT_EQ(Host().Plugins().DrawableCount(), 0u);
        EXPECT_EQ(Host().Plugins().HookCount(kPlayerInput), 0u);
        // The plug-in that was loaded keeps its cvars, its values and its lock.
        EXPECT_EQ(Host().Cvars().All().size(), 20u);
        EXPECT_EQ(Host().Plugins().BindingCount(), 2u);
        EXPECT_EQ(Value("Graph_Top"), "75");
        EXPECT_EQ(Value("Graph_MinVal"), "-123");
    }
    Host().Frames().RunFrames(2);
    EXPECT_TRUE(TakeLog().empty());
}

// [SECTION] Odd cvar texts on live plug-ins, with an example running

class LiveExamples : public HostTest {
protected:
    LiveExamples() : session_(sim::SessionControl::Install(Host().Console(), Host().Frames())) {
        Host().Outputs().OnFrame([this](const host::Frame& frame) {
            if (const auto problem = validate::FindAbsurdCall(frame.calls)) {
                problems_.push_back("frame " + std::to_string(frame.number) + ": " + *problem);
            }
        });
    }

    void LoadExamples() {
        Run("plugin load trendoraexamples");
        Host().Frames().RunFrames(2);
        ASSERT_TRUE(Host().Plugins().IsLoaded("Trendora"));
        TakeLog();
        TakeNotices();
    }

    const host::Frame& LastFrame() { return Host().Outputs().LastFrame(); }

    // Whether the last frame drew the graph's title (the graph was drawn at all).
    bool DrewTitle(const std::string& title) {
        for (const auto& call : LastFrame().calls) {
            if (call.op == host::CanvasCall::Op::DrawStringStyled && call.text == title) return true;
        }
        return false;
    }

    std::shared_ptr<sim::SessionControl> session_;
    std::vector<std::string> problems_;  // frames that were not sane
};

TEST_F(LiveExamples, OddCvarTextsAreRefusedOrClampedAndTheGraphDrawsOn) {
    LoadExamples();
    Run("GRAPHTEST 0");
    struct Case {
        const char* text;
        bool refused;        // the console refuses it with one line, and every value stays
        const char* maxVal;  // Graph_MaxVal as stored, and the lock's Graph_MinVal after it
        const char* minVal;
        const char* referenceSteps;  // an integer cvar with a negative lower bound, -1 to 4
        const char* render;          // an on/off cvar, 0 to 1
        bool drawn;                  // the graph is drawn with GraphToggleRender set to the text
    };
    const Case cases[] = {
        {"nan", true, "6000", "-6000", "3", "1", true},     {"inf", true, "6000", "-6000", "3", "1", true},
        {"-inf", true, "6000", "-6000", "3", "1", true},    {"", true, "6000", "-6000", "3", "1", true},
        {"abc", true, "6000", "-6000", "3", "1", true},     {"0x10", true, "6000", "-6000", "3", "1", true},
        {"1e40", false, "40000", "-40000", "4", "1", true}, {"-1e40", false, "-40000", "40000", "-1", "0", false},
        {"-0", false, "0", "0", "0", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        Run("Graph_MaxVal 6000; Graph_Reference_Steps 3; GraphToggleRender 1");
        TakeNotices();
        for (const char* cvar : {"Graph_MaxVal", "Graph_Reference_Steps", "GraphToggleRender"}) {
            Run(host::JoinCommand({cvar, c.text}));
        }
        const auto notices = TakeNotices();
        // Refused, or clamped into the bounds: one line each.
        const bool clamped = std::string_view(c.text).find("e40") != std::string_view::npos;
        EXPECT_EQ(notices.size(), c.refused || clamped ? 3u : 0u);
        if (c.refused && !notices.empty()) {
            EXPECT_TRUE(Contains(notices[0], "is not a number; the value stays 6000")) << notices[0];
        }
        if (clamped && !notices.empty()) {
            EXPECT_TRUE(Contains(notices[0], c.text[0] == '-' ? "is below the minimum -40000; set to -40000"
                                                              : "is above the maximum 40000; set to 40000"))
                << notices[0];
        }
        EXPECT_EQ(Value("Graph_MaxVal"), c.maxVal);
        EXPECT_EQ(Value("Graph_MinVal"), c.minVal);
        EXPECT_EQ(Value("Graph_Reference_Steps"), c.referenceSteps);
        EXPECT_EQ(Value("GraphToggleRender"), c.render);
        Host().Frames().RunFrames(3);
        EXPECT_EQ(DrewTitle("Car and Ball Location"), c.drawn);
        EXPECT_EQ(Host().Plugins().DrawableCount(), 1u);
        EXPECT_EQ(Host().Plugins().HookCount(kPlayerInput), 1u);
    }
    EXPECT_TRUE(Faults(TakeLog()).empty());
    EXPECT_EQ(problems_, std::vector<std::string>{});
}

// [SECTION] Settings a graph cannot map, on every graph kind

TEST_F(LiveExamples, SettingsNoMappingCanUseDrawNothingAbsurdOnAnyKind) {
    LoadExamples();
    const char* const titles[] = {"Car and Ball Location", "Distance Between Car and Ball", "Wheel Info",
                                  "Car and Ball Velocity"};
    struct Setting {
        const char* before;     // set before the example starts
        const char* then = "";  // set once the feeds have filled the graph
    };
    const Setting settings[] = {
        {"Graph_MaxSteps 0"},
        {"Graph_MaxSteps 1"},
        {"GraphToggleSliderInvert 0; Graph_MinVal 500; Graph_MaxVal 500"},  // lo equal to hi
        {"Graph_MaxVal 0"},                                                 // hi 0, lo 0
        {"Graph_MaxVal 40000; Graph_Reference_Steps -1"},                   // the widest range, the densest scale
        {"Graph_MaxVal 40000; Graph_Adjust_Range -40000"},                  // 0 to 80000
        {"Graph_MaxVal 40000; Graph_Adjust_Range 40000"},                   // -80000 to 0: hi 0
        {"Graph_MaxVal -40000; Graph_Adjust_Range 40000; Graph_Reference_Steps 4"},
        {"GraphToggleSliderInvert 0; Graph_MinVal 40000; Graph_MaxVal -40000"},  // ends given the wrong way round
        {"Graph_MaxVal 0.0001; Graph_Reference_Steps -1"},                       // a range far below one step
        {"Graph_Width 0; Graph_Height 0"},
        {"Graph_Top 1500; Graph_Left 2000; Graph_Width 2000; Graph_Height 1500; Graph_Label_Size 4; "
         "Graph_MinMax_Precision 4"},
        {"Graph_Label_Size 0; Graph_Bar_Thickness 0; Graph_Opacity 0; Graph_Background_Opacity 0"},
        {"GraphToggleVertices 1; Graph_MaxSteps 1000; Graph_Bar_Thickness 1; Graph_MinMax_Precision 0"},
        // A history kept while playback is off, then fewer steps: the surplus is drawn past the edge.
        {"Graph_Width 2000", "GraphTogglePlayback 0; Graph_MaxSteps 2"},
        {"GraphToggleVertices 1", "GraphTogglePlayback 0; Graph_MaxSteps 0"},
        {"", "GraphTogglePlayback 0; Graph_MaxSteps 1"},
    };
    for (const Setting& setting : settings) {
        for (int example = 0; example < 4; ++example) {
            SCOPED_TRACE(std::string(setting.before) + "; GRAPHTEST " + std::to_string(example) + "; " + setting.then);
            Run("plugin load trendora");  // a fresh companion: every cvar at its default
            Run(setting.before);
            Run("GRAPHTEST " + std::to_string(example));
            Host().Frames().RunFrames(30);  // sixty player inputs: the feeds fill the graph
            Run(setting.then);
            Host().Frames().RunFrames(2);
            EXPECT_TRUE(DrewTitle(titles[example]));
            EXPECT_EQ(problems_, std::vector<std::string>{});
            problems_.clear();
        }
    }
    EXPECT_TRUE(Faults(TakeLog()).empty());
    EXPECT_TRUE(Faults(TakeNotices()).empty());
}

// [SECTION] A settings folder that cannot take the pages

// Both plug-ins loaded in a host on that folder, the bar example drawing: everything works, and
// nothing the host or the plug-ins printed is a fault.
void LoadBothAndDraw(const TempHome& home) {
    std::vector<std::string> lines;
    {
        host::HostOptions options;
        options.home = home.Path();
        options.output = [&lines](host::Stream, std::string_view line) { lines.emplace_back(line); };
        host::Host host(options);
        const auto session = sim::SessionControl::Install(host.Console(), host.Frames());
        host.Console().Execute("plugin load trendoraexamples; GRAPHTEST 1; Graph_Top 75");
        host.Frames().RunFrames(10);
        EXPECT_TRUE(host.Plugins().IsLoaded("Trendora"));
        EXPECT_TRUE(host.Plugins().IsLoaded("TrendoraExamples"));
        EXPECT_EQ(host.Cvars().All().size(), 20u);
        EXPECT_EQ(host.Plugins().DrawableCount(), 1u);
        const auto& calls = host.Outputs().LastFrame().calls;
        EXPECT_GT(calls.size(), 10u);  // the bar example draws
        EXPECT_EQ(CVarWrapper(host.Cvars().TicketOf("Graph_Top"), {}).getIntValue(), 75);
    }
    EXPECT_TRUE(Faults(lines).empty());
}

TEST(SettingsFolderFaults, BothPlugInsLoadAndWorkWhateverTheFolderIs) {
    struct Case {
        const char* name;
        void (*arrange)(const TempHome& home);
        void (*verify)(const TempHome& home);
    };
    const Case cases[] = {
        {"the settings folder is missing", [](const TempHome& home) { fs::remove(home.Settings()); },
         [](const TempHome& home) { EXPECT_FALSE(fs::exists(home.Settings())); }},
        {"the settings folder is a file",
         [](const TempHome& home) {
             fs::remove(home.Settings());
             std::ofstream(home.Settings()) << "mine";
         },
         [](const TempHome& home) { EXPECT_EQ(ReadFile(home.Settings()), "mine"); }},
        {"both page paths are folders",
         [](const TempHome& home) {
             fs::create_directory(home.Settings() / "Z_Trendora_Z.set");
             fs::create_directory(home.Settings() / "Y_TrendoraExamples_Y.set");
         },
         [](const TempHome& home) {
             EXPECT_TRUE(fs::is_empty(home.Settings() / "Z_Trendora_Z.set"));
             EXPECT_TRUE(fs::is_empty(home.Settings() / "Y_TrendoraExamples_Y.set"));
         }},
        {"the obsolete page links to a file elsewhere: the link goes, the file stays",
         [](const TempHome& home) {
             std::ofstream(home.Path() / "keep.set") << "keep";
             fs::create_symlink(home.Path() / "keep.set", home.Settings() / "TrendoraExamples.set");
         },
         [](const TempHome& home) {
             EXPECT_FALSE(fs::exists(fs::symlink_status(home.Settings() / "TrendoraExamples.set")));
             EXPECT_EQ(ReadFile(home.Path() / "keep.set"), "keep");
             EXPECT_TRUE(fs::is_regular_file(home.Settings() / "Y_TrendoraExamples_Y.set"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        c.arrange(home);
        LoadBothAndDraw(home);
        c.verify(home);
    }
}

// Whether this process can write into a folder whose write permission is taken away (root can).
bool PermissionsBind(const fs::path& scratch) {
    const fs::path folder = scratch / "probe";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const bool written = static_cast<bool>(std::ofstream(folder / "x"));
    fs::permissions(folder, fs::perms::owner_all);
    fs::remove_all(folder);
    return !written;
}

TEST(SettingsFolderFaults, ReadOnlySettingsFolder) {
    TempHome home;
    if (!PermissionsBind(home.Path())) GTEST_SKIP() << "this user (root) writes into read-only folders";
    fs::permissions(home.Settings(), fs::perms::owner_read | fs::perms::owner_exec);
    LoadBothAndDraw(home);
    EXPECT_TRUE(fs::is_empty(home.Settings()));
    fs::permissions(home.Settings(), fs::perms::owner_all);
}

// [SECTION] Malformed telemetry given to the program

TEST(TelemetryProgram, EveryMalformedFileIsRefusedWithCodeTwoAndItsLine) {
    TempHome home;
    const std::string fixture = ReadFile(fs::path(TRENDORA_TEST_DATA) / "telemetry-small.csv");
    ASSERT_FALSE(fixture.empty());
    const std::size_t header = fixture.find('\n');
    const std::size_t lastRow = fixture.rfind('\n', fixture.size() - 2);
    // The fixture without its last column (ball_vz is not last; car_roll is).
    std::string noRoll;
    for (std::size_t at = 0; at < fixture.size();) {
        const std::size_t end = fixture.find('\n', at);
        const std::string line = fixture.substr(at, end - at);
        noRoll += line.substr(0, line.rfind(',')) + "\n";
        at = end + 1;
    }
    enum class Path { File, Folder, Missing };
    struct Case {
        const char* name;
        std::string text;
        const char* says;  // the message, after "telemetry: FILE"
        Path path = Path::File;
    };
    const Case cases[] = {
        {"cut in the middle of its last row", fixture.substr(0, lastRow + 12), ":7: "},
        {"cut after its header", fixture.substr(0, header + 1), ":2: no data rows"},
        {"a column missing", noRoll, ":1: no column \"car_roll\""},
        {"a number that is none", fixture.substr(0, lastRow + 1) + "3.0,1,2,93,4,5,6,7,8,9,10,11,1e999,0,0,0,0\n",
         ":7: car_vy: \"1e999\" is not a finite number"},
        {"empty", "",
         ": is empty; recordings are read as the replay viewer's positions JSON (an object: frames, "
         "ball, players) or as a CSV whose header line names the columns (time,car_x,car_y,car_z,...)"},
        {"a folder", "", ": is a folder, not a recording", Path::Folder},
        {"missing", "", ": cannot be opened: No such file or directory", Path::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = home.Path() / "match.csv";
        fs::remove_all(file);
        if (c.path == Path::File) std::ofstream(file, std::ios::binary) << c.text;
        if (c.path == Path::Folder) fs::create_directory(file);
        const ProgramRun run = RunHostProgram(home.Path(), "--telemetry '" + file.string() + "' --frames 10");
        EXPECT_EQ(run.code, 2);
        const std::string& said = run.err;
        EXPECT_TRUE(Contains(said, "telemetry: " + file.string() + c.says)) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// [SECTION] The stress run replays from its seed

TEST(StressRun, TheSameSeedTakesTheSameStepsAndEveryCheckHolds) {
    TempHome home;
    auto run = [&home](std::uint64_t seed) {
        validate::StressOptions options;
        options.home = home.Path();
        options.cycles = 12;
        options.seed = seed;
        return validate::RunStress(options);
    };
    const validate::StressReport first = run(5);
    const validate::StressReport again = run(5);
    const validate::StressReport other = run(6);
    for (const auto* report : {&first, &again, &other}) {
        EXPECT_TRUE(report->outcome) << report->outcome.Error();
        EXPECT_EQ(report->cycles, 12u);
        EXPECT_GE(report->loads, 24u);
    }
    EXPECT_EQ(first.digest, again.digest);
    EXPECT_EQ(first.steps, again.steps);
    EXPECT_EQ(first.frames, again.frames);
    EXPECT_EQ(first.cvarSets, again.cvarSets);
    EXPECT_NE(first.digest, other.digest);
}

TEST(StressRun, APlugInThatCannotLoadFailsTheFirstCycle) {
    TempHome home({"Trendora"});  // no examples
    validate::StressOptions options;
    options.home = home.Path();
    options.cycles = 3;
    const validate::StressReport report = validate::RunStress(options);
    EXPECT_EQ(report.cycles, 0u);
    ASSERT_FALSE(report.outcome);
    EXPECT_TRUE(Contains(report.outcome.Error(), "cycle 1")) << report.outcome.Error();
    EXPECT_TRUE(Contains(report.outcome.Error(), "TrendoraExamples is not loaded")) << report.outcome.Error();
}

}  // namespace
}  // namespace trendora::testing
