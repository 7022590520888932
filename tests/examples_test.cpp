// The examples plug-in, loaded for real with its companion into the development host over a
// simulated session: its pages, its commands, what its feeds make the graph draw, and that nothing
// of it runs once it is gone.
#include <dlfcn.h>

#include <fstream>
#include <optional>

#include "examples/TrendoraExamples.h"
#include "support/host_fixture.h"
#include "trendora/entry.h"
#include "trendora/host/canvas.h"
#include "trendora/sim/session_control.h"

namespace trendora::testing {
namespace {

constexpr const char* kPlayerInput = "Function TAGame.PlayerInput_TA.PlayerInput";
constexpr const char* kInvalidChoice = "Invalid choice. Choices are 0-3: (0 Line), (1 Bar), (2 Multibar), (3 Splitbar)";

const std::vector<std::string> kExamplesPage = {
    "Trendora Examples",
    "",
    "0|Line|GRAPHTEST 0; Graph_MaxVal 6000; Graph_Reference_Steps 3; Graph_Top 75; Graph_Left 120",
    "7|",
    "9|Car and Ball Location Over Time",
    "",
    "",
    "0|Bar|GRAPHTEST 1; Graph_MaxVal 10000; Graph_Reference_Steps 3; Graph_Top 75; Graph_Left 50",
    "7|",
    "9|Distance Between Car and Ball",
    "",
    "",
    "0|Multibar|GRAPHTEST 2; Graph_MaxVal 200; Graph_Reference_Steps 1; Graph_Top 75; Graph_Left 300",
    "7|",
    "9|Wheel Info",
    "",
    "",
    "0|Splitbar|GRAPHTEST 3; Graph_MaxVal 4500; Graph_Reference_Steps 3; Graph_Top 75; Graph_Left 50",
    "7|",
    "9|Car and Ball Velocity",
    "",
    "",
    "9|",
    "0|STOP TEST|GRAPHTESTEND",
};

class ExamplesTest : public HostTest {
protected:
    ExamplesTest() : session_(sim::SessionControl::Install(Host().Console(), Host().Frames())) {}

    // Loads the examples; the companion follows through the graph's load command, and the page
    // refresh after the "sleep 10" runs within the next frames.
    void LoadExamples() {
        Run("plugin load trendoraexamples");
        Host().Frames().RunFrames(2);
        TakeLog();
        TakeNotices();
    }

    // A frozen scene: nothing moves but what the test sets; ticks and player input go on.
    // Bars are 100 pixels per unit: 1600 pixels wide for a range up to 16.
    void LoadIntoPausedScene() {
        LoadExamples();
        Run("sim_pause 1; Graph_Width 1600; Graph_MaxVal 16");
    }

    const host::Frame& LastFrame() { return Host().Outputs().LastFrame(); }

    // The FillBox sizes of the last frame after the background: the bars of the body.
    std::vector<std::pair<int, int>> Bars() {
        std::vector<std::pair<int, int>> boxes;
        for (const auto& call : LastFrame().calls) {
            if (call.op == host::CanvasCall::Op::FillBox) {
                boxes.emplace_back(call.px[0], call.px[1]);
            }
        }
        if (!boxes.empty()) boxes.erase(boxes.begin());
        return boxes;
    }
    std::vector<int> BarWidths() {
        std::vector<int> widths;
        for (const auto& [w, h] : Bars()) widths.push_back(w);
        return widths;
    }

    // The title of the last frame's graph, or nothing when no graph was drawn.
    std::optional<std::string> DrawnTitle() {
        for (const auto& call : LastFrame().calls) {
            if (call.op == host::CanvasCall::Op::DrawStringStyled) return call.text;
        }
        return std::nullopt;
    }

    // The plug-in object itself, reached through the library's own getPlugin.
    TrendoraExamples& Plugin() {
        const fs::path library = home_.Plugins() / "TrendoraExamples.so";
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr);
        auto getPlugin = reinterpret_cast<PluginInstance* (*)()>(dlsym(handle, "getPlugin"));
        PluginInstance* instance = getPlugin();
        dlclose(handle);  // drops only the reference taken here
        return static_cast<TrendoraExamples&>(**instance);
    }

    // The same object as the host sees it: calls through it dispatch as the host's do.
    BakkesMod::Plugin::BakkesModPlugin& PluginAsHostSeesIt() { return Plugin(); }

    std::shared_ptr<sim::SessionControl> session_;
};

// [SECTION] Entry contract and loading

TEST(ExamplesLibrary, RecordAndAFreshObjectWithoutAGraph) {
    void* handle = dlopen((fs::path(TRENDORA_PLUGIN_DIR) / "TrendoraExamples.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto* record = static_cast<const PluginExportRecord*>(dlsym(handle, "exports"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->interfaceVersion, 95);
    EXPECT_STREQ(record->className, "TrendoraExamples");
    EXPECT_STREQ(record->displayName, "Trendora Examples");
    EXPECT_STREQ(record->versionText, "2.0");
    EXPECT_EQ(record->pluginTypeFlags, 1u);
    EXPECT_NE(std::string(record->sourcePath).find("TrendoraExamples.cpp"), std::string::npos);
    EXPECT_EQ(reinterpret_cast<void*>(record->createFunction), dlsym(handle, "getPlugin"));
    EXPECT_EQ(reinterpret_cast<void*>(record->deleteFunction), dlsym(handle, "deleteMe"));

    PluginInstance* instance = record->createFunction();
    ASSERT_TRUE(*instance);
    EXPECT_FALSE(static_cast<TrendoraExamples&>(**instance).graphs);  // until its own onLoad
    record->deleteFunction();
    EXPECT_FALSE(*instance);
    dlclose(handle);
}

TEST_F(ExamplesTest, LoadingBringsTheCompanionAndWritesBothPages) {
    const fs::path obsolete = home_.Settings() / "TrendoraExamples.set";
    const fs::path page = home_.Settings() / "Y_TrendoraExamples_Y.set";
    ASSERT_EQ(kExamplesPage.size(), 24u);
    struct Case {
        const char* name;
        bool obsoleteIsFolder;
    };
    for (const Case& c : {Case{"an obsolete page file goes", false}, Case{"an obsolete folder stays", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(obsolete);
        if (c.obsoleteIsFolder) {
            fs::create_directory(obsolete);
        } else {
            std::ofstream(obsolete) << "old page\r\n";
        }
        { std::ofstream(page, std::ios::binary) << std::string(3000, 'x'); }  // longer than the page

        LoadExamples();
        EXPECT_TRUE(Host().Plugins().IsLoaded("TrendoraExamples"));
        EXPECT_TRUE(Host().Plugins().IsLoaded("Trendora"));
        EXPECT_EQ(Host().Cvars().All().size(), 20u);
        EXPECT_EQ(ReadFile(page), PageBytes(kExamplesPage));
        EXPECT_EQ(fs::is_directory(obsolete), c.obsoleteIsFolder);
        EXPECT_EQ(fs::exists(obsolete), c.obsoleteIsFolder);
        // The refresh after the companion's load read both pages.
        std::vector<std::string> titles;
        for (const auto& read : Host().Cvars().SettingsPages()) titles.push_back(read.title);
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, (std::vector<std::string>{"GRAPHS", "Trendora Examples"}));
        EXPECT_TRUE(fs::exists(home_.Settings() / "Z_Trendora_Z.set"));
        EXPECT_EQ(Host().Plugins().NotifierCount(), 2u);
        EXPECT_EQ(Host().Plugins().DrawableCount(), 0u);  // idle after loading
    }
}

// [SECTION] Commands

TEST_F(ExamplesTest, GraphTestArguments) {
    LoadExamples();
    struct Case {
        const char* line;   // run while the splitbar example runs
        const char* title;  // the example running afterwards, or null for none
        bool invalid;       // the invalid-choice line is logged
    };
    const Case cases[] = {
        {"GRAPHTEST", "Car and Ball Velocity", false},
        {"GRAPHTEST 4", nullptr, true},
        {"GRAPHTEST -1", nullptr, true},
        {"GRAPHTEST 1x", "Distance Between Car and Ball", false},
        {"GRAPHTEST +1", "Distance Between Car and Ball", false},
        {"GRAPHTEST 0 9", "Car and Ball Location", false},
        {"GRAPHTEST \"0 9\"", "Car and Ball Location", false},
        {"GRAPHTEST \" \t2\"", "Wheel Info", false},
        {"GRAPHTEST -0", "Car and Ball Location", false},
        {"GRAPHTEST abc", nullptr, true},
        {"GRAPHTEST \"\"", nullptr, true},
        {"GRAPHTEST +-1", nullptr, true},
        {"GRAPHTEST 99999999999", nullptr, true},
        {"GRAPHTEST -99999999999", nullptr, true},
        {"GRAPHTESTEND", nullptr, false},
        {"GRAPHTESTEND 7", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Run("GRAPHTEST 3");
        Host().Frames().RunFrames(1);
        TakeLog();
        Run(c.line);
        Host().Frames().RunFrames(1);
        const std::vector<std::string> expectedLog =
            c.invalid ? std::vector<std::string>{kInvalidChoice} : std::vector<std::string>{};
        EXPECT_EQ(TakeLog(), expectedLog);
        EXPECT_EQ(TakeNotices(), std::vector<std::string>{});  // nothing reached the host
        const std::size_t running = c.title ? 1 : 0;
        EXPECT_EQ(Host().Plugins().DrawableCount(), running);
        EXPECT_EQ(Host().Plugins().HookCount(kPlayerInput), running);
        EXPECT_EQ(DrawnTitle(), c.title ? std::optional<std::string>(c.title) : std::nullopt);
    }
}

TEST_F(ExamplesTest, RestartsAndSwitchesStartFromNothing) {
    LoadExamples();
    Run("GRAPHTEST 2");
    Host().Frames().RunFrames(2);
    ASSERT_FALSE(Plugin().graphs->multibarGroups.empty());
    Run("GRAPHTEST 2");  // a restart: the samples go, one drawable and one hook stay
    EXPECT_TRUE(Plugin().graphs->multibarGroups.empty());
    EXPECT_EQ(Host().Plugins().DrawableCount(), 1u);
    EXPECT_EQ(Host().Plugins().HookCount(kPlayerInput), 1u);

    Run("GRAPHTEST 3");
    Host().Frames().RunFrames(1);
    Run("GRAPHTEST 0");  // from splitbar to line: no caption or group survives the switch
    const GraphInfo& info = Plugin().graphs->graphInfo;
    EXPECT_EQ(info.type, Line);
    EXPECT_EQ(info.title, "Car and Ball Location");
    EXPECT_EQ(info.labels.size(), 6u);
    EXPECT_TRUE(info.leftCaption.empty());
    EXPECT_TRUE(info.rightCaption.empty());
    EXPECT_TRUE(info.groupNames.empty());
    EXPECT_TRUE(Plugin().graphs->splitbarValues.empty());

    Run("GRAPHTESTEND; GRAPHTESTEND");  // the second one with nothing running does no harm
    EXPECT_EQ(Host().Plugins().DrawableCount(), 0u);
    EXPECT_EQ(Host().Plugins().HookCount(kPlayerInput), 0u);
    EXPECT_EQ(Plugin().graphs->graphInfo.title, "Car and Ball Location");  // the description stays
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_TRUE(TakeNotices().empty());
}

// [SECTION] Feeds, as drawn

TEST_F(ExamplesTest, DistanceBarsFromCarToBall) {
    LoadIntoPausedScene();
    Run("sim_car_location 0 0 0; sim_ball_location 3 -4 12; GRAPHTEST 1");
    Host().Frames().RunFrames(1);
    EXPECT_EQ(BarWidths(), (std::vector<int>{300, 400, 1200, 1300}));
}

TEST_F(ExamplesTest, VelocitySplitbarsCarLeftBallRight) {
    LoadIntoPausedScene();
    Run("sim_car_velocity -3 4 0; sim_ball_velocity 0 -8 6; GRAPHTEST 3");
    Host().Frames().RunFrames(1);
    // Per entry the left bar (car) then the right bar (ball); half the width is 800 pixels.
    EXPECT_EQ(BarWidths(), (std::vector<int>{150, 0, 200, 400, 0, 300, 250, 500}));
}

TEST_F(ExamplesTest, LocationRowKeepsSigns) {
    LoadIntoPausedScene();
    Run("sim_car_location -100 200.5 17; sim_ball_location 3 -4 -12; GRAPHTEST 0");
    Host().Frames().RunFrames(2);  // the first frame sets the history's length, the second one's ticks fill it
    const auto& history = Plugin().graphs->lineHistory;
    ASSERT_FALSE(history.empty());
    std::vector<float> values;
    for (const GraphValue& value : history.back()) values.push_back(value.value);
    EXPECT_EQ(values, (std::vector<float>{-100.0f, 200.5f, 17.0f, 3.0f, -4.0f, -12.0f}));
}

TEST_F(ExamplesTest, WheelGroupsAndFewerWheels) {
    LoadIntoPausedScene();
    Run("sim_wheels 4; sim_wheel 0 -0.5 -3 -40; sim_wheel 3 0.25 7 100; GRAPHTEST 2");
    Host().Frames().RunFrames(1);
    const auto& groups = Plugin().graphs->multibarGroups;
    ASSERT_EQ(groups.size(), 3u);
    struct Expected {
        const char* group;
        float wheel0;
        float wheel3;
    };
    const Expected expected[] = {
        {"Steer Amount", 28.648f, 0.25f * 57.296f}, {"Suspension Distance", 3.0f, 7.0f}, {"Spin Speed", 40.0f, 100.0f}};
    for (std::size_t g = 0; g < 3; ++g) {
        SCOPED_TRACE(expected[g].group);
        EXPECT_EQ(groups[g].name, expected[g].group);
        ASSERT_EQ(groups[g].values.size(), 4u);
        EXPECT_EQ(groups[g].values[0].name, "Wheel 0");
        EXPECT_FLOAT_EQ(groups[g].values[0].value, expected[g].wheel0);
        EXPECT_EQ(groups[g].values[3].name, "Wheel 3");
        EXPECT_FLOAT_EQ(groups[g].values[3].value, expected[g].wheel3);
    }
    EXPECT_EQ(Bars().size(), 12u);

    // Fewer wheels: only those the car has are read and drawn, each group shrinking with them.
    struct Case {
        int wheels;
        std::size_t bars;
    };
    for (const Case& c : {Case{2, 6}, Case{1, 3}, Case{0, 0}}) {
        Run("sim_wheels " + std::to_string(c.wheels));
        Host().Frames().RunFrames(1);
        EXPECT_EQ(Bars().size(), c.bars) << c.wheels << " wheels";
        for (const BarGroup& group : Plugin().graphs->multibarGroups) {
            EXPECT_EQ(group.values.size(), static_cast<std::size_t>(c.wheels));
        }
    }
}

// [SECTION] When no samples are taken

TEST_F(ExamplesTest, NoRowIsAddedInAMatchOrTheMenu) {
    LoadExamples();  // the simulation runs: the values change every tick
    Run("GRAPHTEST 0");
    Host().Frames().RunFrames(3);
    const auto& history = Plugin().graphs->lineHistory;
    ASSERT_FALSE(history.empty());
    for (const char* mode : {"match", "menu"}) {
        SCOPED_TRACE(mode);
        Run(std::string("sim_mode ") + mode);
        const auto before = history;
        Host().Frames().RunFrames(5);
        ASSERT_EQ(history.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            for (std::size_t j = 0; j < before[i].size(); ++j) EXPECT_EQ(history[i][j].value, before[i][j].value);
        }
        EXPECT_TRUE(TakeLog().empty());
    }
    Run("sim_mode training");  // custom training feeds again
    const std::size_t rows = history.size();
    Host().Frames().RunFrames(1);
    EXPECT_EQ(history.size(), rows + 2);
}

TEST_F(ExamplesTest, PlaybackOffKeepsTheLastValues) {
    LoadExamples();
    Run("Graph_Width 1600; Graph_MaxVal 16000; GRAPHTEST 1");
    Host().Frames().RunFrames(30);
    Run("GraphTogglePlayback 0");
    Host().Frames().RunFrames(1);
    const auto frozen = BarWidths();
    ASSERT_EQ(frozen.size(), 4u);
    Host().Frames().RunFrames(60);  // a simulated second: the car has moved
    EXPECT_EQ(BarWidths(), frozen);
    Run("GraphTogglePlayback 1");
    Host().Frames().RunFrames(60);
    EXPECT_NE(BarWidths(), frozen);
}

// [SECTION] Unloading while an example runs

TEST_F(ExamplesTest, UnloadingEitherPluginLeavesNoCallbackBehind) {
    for (const char* first : {"trendoraexamples", "trendora"}) {
        SCOPED_TRACE(first);
        LoadExamples();
        Run("GRAPHTEST 0");
        Host().Frames().RunFrames(3);
        Run(std::string("plugin unload ") + first);
        Host().Frames().RunFrames(3);  // what is left runs without what went
        Run("plugin unload trendoraexamples");
        Run("plugin unload trendora");
        EXPECT_TRUE(Host().Plugins().LoadedPlugins().empty());
        EXPECT_EQ(Host().Plugins().DrawableCount(), 0u);
        EXPECT_EQ(Host().Plugins().HookCount(kPlayerInput), 0u);
        EXPECT_EQ(Host().Plugins().NotifierCount(), 0u);
        Host().Frames().RunFrames(3);
        TakeLog();
        TakeNotices();
    }
}

TEST_F(ExamplesTest, UnloadEndsTheRunningExampleItself) {
    LoadExamples();
    Run("GRAPHTEST 1");
    Host().Frames().RunFrames(1);
    ASSERT_EQ(Host().Plugins().DrawableCount(), 1u);
    PluginAsHostSeesIt().onUnload();  // as the host calls it, before it removes anything itself
    EXPECT_EQ(Host().Plugins().DrawableCount(), 0u);
    EXPECT_EQ(Host().Plugins().HookCount(kPlayerInput), 0u);
    EXPECT_TRUE(Plugin().graphs->barValues.empty());
}

}  // namespace
}  // namespace trendora::testing
