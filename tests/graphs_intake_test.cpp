// The graph object against the real host and companion: construction, intake gated by
// GraphTogglePlayback, the trimmed line history, missing cvars and the settings snapshot.
#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "graphs_harness.h"

namespace trendora::testing {
namespace {

// B is the negative of A, so a swapped or half-copied row does not compare equal: Row(2) is A 2, B
// -2.
std::vector<GraphValue> Row(float value) { return {{"A", value}, {"B", -value}}; }

// The first value of each row, oldest first.
std::vector<float> Firsts(const BMGraphs& graph) {
    // An empty row shows up as -1, which no row stored by these tests has as its first value.
    std::vector<float> values;
    for (const auto& row : graph.lineHistory) values.push_back(row.empty() ? -1.0f : row.front().value);
    return values;
}

// Both ends are included: Range(8, 11) gives 8, 9, 10, 11. Whole numbers this small are exact in a
// float, so the loop ends where expected.
std::vector<float> Range(float from, float to) {
    std::vector<float> values;
    for (float v = from; v <= to; v += 1.0f) values.push_back(v);
    return values;
}

// Logs are compared with this list as a whole, so a cvar added, removed or moved in the settings
// check has to change here too.
const std::vector<std::string> kTableOrder = {"Graph_Top",
                                              "Graph_Left",
                                              "Graph_Width",
                                              "Graph_Height",
                                              "Graph_MaxSteps",
                                              "Graph_MinMax_Precision",
                                              "Graph_Reference_Steps",
                                              "Graph_Bar_Thickness",
                                              "Graph_MinVal",
                                              "Graph_MaxVal",
                                              "Graph_Adjust_Range",
                                              "Graph_Opacity",
                                              "Graph_Background_Opacity",
                                              "Graph_Label_Size",
                                              "GraphToggleVertices",
                                              "GraphToggleSliderInvert",
                                              "Graph_Text_Shadow",
                                              "Graph_Wrap_Text",
                                              "GraphToggleRender",
                                              "GraphTogglePlayback"};

std::vector<std::string> NullLines(const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    for (const auto& name : names) lines.push_back(name + " is a null cvar");
    return lines;
}

// [SECTION] Construction

TEST_F(GraphTest, NewObjectHoldsItsFirstValues) {
    const BMGraphs& g = *graph_;
    EXPECT_EQ(static_cast<int>(g.graphInfo.type), 0);
    EXPECT_TRUE(g.graphInfo.title.empty());
    EXPECT_TRUE(g.graphInfo.labels.empty());
    EXPECT_TRUE(g.lineHistory.empty() && g.barValues.empty() && g.multibarGroups.empty() && g.splitbarValues.empty());
    EXPECT_EQ(g.top, 0);
    EXPECT_EQ(g.left, 0);
    EXPECT_EQ(g.width, 0);
    EXPECT_EQ(g.height, 0);
    // With a limit of zero, line rows are not kept until a snapshot has been taken.
    EXPECT_EQ(g.maxSteps, 0);
    // Precision, label size and text shadow start at values other than the cvar defaults, so the
    // test of the defaults can tell a real snapshot from untouched fields.
    EXPECT_EQ(g.minMaxPrecision, 2);
    EXPECT_EQ(g.referenceSteps, 0);
    EXPECT_EQ(g.barThickness, 0.67f);
    EXPECT_EQ(g.minVal, 0.0f);
    EXPECT_EQ(g.maxVal, 0.0f);
    EXPECT_EQ(g.adjustRange, 0.0f);
    EXPECT_EQ(g.opacity, 1.0f);
    EXPECT_EQ(g.backgroundOpacity, 0.4f);
    EXPECT_EQ(g.labelSize, 1.0f);
    EXPECT_FALSE(g.toggleVertices || g.toggleSliderInvert || g.wrapText || g.textShadow);
    EXPECT_TRUE(g.toggleRender && g.togglePlayback);
    // Shared pointers compare by address, so this asks for the very same wrapper objects, not
    // equal ones.
    EXPECT_EQ(g.cvarManagerWrapper, guest_.cvarManager);
    EXPECT_EQ(g.gameWrapper, guest_.game);
}

TEST_F(GraphTest, ConstructionLoadsTheCompanionThenRefreshesPages) {
    EXPECT_TRUE(Host().Plugins().IsLoaded("Trendora"));
    EXPECT_TRUE(Host().Cvars().Find("Graph_Top"));
    // "sleep 10" holds the refresh back by ten milliseconds of host time: a page written now is
    // read only once the host has run that long.
    std::ofstream(home_.Settings() / "Late.set", std::ios::binary) << "Late\r\n";
    auto listed = [this] {
        const auto& pages = Host().Cvars().SettingsPages();
        return std::any_of(pages.begin(), pages.end(), [](const auto& page) { return page.file == "Late.set"; });
    };
    // Without this check the last one would also pass if the page had been listed from the start.
    EXPECT_FALSE(listed());
    Host().Frames().RunFrames(2);
    EXPECT_TRUE(listed());
}

TEST_F(GraphTest, EndRenderForgetsSamplesButKeepsTheDescription) {
    Start(Line, "Kept");
    // Raises maxSteps from 0 to 500. Otherwise the line row would be dropped on arrival, and the
    // empty history after EndRender would prove nothing.
    graph_->UpdateSettings();
    graph_->InputData(Row(1));
    graph_->InputBarData(Row(2));
    graph_->InputMultibarData({{"G", Row(3)}});
    graph_->InputSplitbarData({{"A", 1, 2}});
    graph_->EndRender();
    EXPECT_TRUE(graph_->lineHistory.empty() && graph_->barValues.empty() && graph_->multibarGroups.empty() &&
                graph_->splitbarValues.empty());
    EXPECT_EQ(graph_->graphInfo.title, "Kept");
    EXPECT_EQ(graph_->graphInfo.labels.size(), 4u);
    EXPECT_EQ(graph_->maxSteps, 500);
}

// [SECTION] Intake

TEST_F(GraphTest, RowBeforeTheFirstFrameIsAcceptedAndDroppedAtOnce) {
    // No snapshot has been taken, so maxSteps is still 0 and the new row is trimmed straight away.
    // The empty log shows that the playback cvar was found and the row was not refused for want of
    // it.
    graph_->InputData(Row(1));
    EXPECT_TRUE(graph_->lineHistory.empty());
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(GraphTest, HistoryKeepsTheNewestMaxStepsRows) {
    graph_->UpdateSettings();
    // One row more than the default limit of 500, so exactly row 1 has to go.
    for (int i = 1; i <= 501; ++i) graph_->InputData(Row(static_cast<float>(i)));
    EXPECT_EQ(Firsts(*graph_), Range(2, 501));
    // Compares the whole newest row, B included, where Firsts looks at A alone.
    EXPECT_EQ(graph_->lineHistory.back(), Row(501));
}

TEST_F(GraphTest, HistoryOfZeroStepsStaysEmpty) {
    Set("Graph_MaxSteps", "0");
    graph_->UpdateSettings();
    for (int i = 1; i <= 3; ++i) graph_->InputData(Row(static_cast<float>(i)));
    EXPECT_TRUE(graph_->lineHistory.empty());
}

TEST_F(GraphTest, HistoryShrinksOnlyWhenTheNextRowArrives) {
    graph_->UpdateSettings();
    for (int i = 1; i <= 10; ++i) graph_->InputData(Row(static_cast<float>(i)));
    Set("Graph_MaxSteps", "4");
    graph_->UpdateSettings();
    // Taking the snapshot changes the limit but trims nothing. The next row makes eleven, and the
    // cut to four then leaves 8 to 11.
    EXPECT_EQ(graph_->lineHistory.size(), 10u);
    graph_->InputData(Row(11));
    EXPECT_EQ(Firsts(*graph_), Range(8, 11));
}

TEST_F(GraphTest, SamplesMayComeFromTheStoresThemselves) {
    Set("Graph_MaxSteps", "3");
    graph_->UpdateSettings();
    for (int i = 1; i <= 2; ++i) graph_->InputData(Row(static_cast<float>(i)));
    // The argument is an element of the store being changed, so intake must not depend on it
    // staying in place while the history grows or is trimmed.
    graph_->InputData(graph_->lineHistory.front());  // not yet full
    EXPECT_EQ(Firsts(*graph_), (std::vector<float>{1, 2, 1}));
    // The history is 1, 2, 1 and element 1 holds 2. Appending it and dropping the front gives 2,
    // 1, 2.
    graph_->InputData(graph_->lineHistory[1]);  // full: the oldest goes
    EXPECT_EQ(Firsts(*graph_), (std::vector<float>{2, 1, 2}));
    // The hardest case: the row passed in is the one about to be dropped. Its value, 2, has to
    // survive the removal to give 1, 2, 2.
    graph_->InputData(graph_->lineHistory.front());
    EXPECT_EQ(Firsts(*graph_), (std::vector<float>{1, 2, 2}));

    graph_->InputBarData(Row(5));
    // Emptying the store before copying the argument would lose the samples here, as both are the
    // same vector.
    graph_->InputBarData(graph_->barValues);
    EXPECT_EQ(graph_->barValues, Row(5));
}

TEST_F(GraphTest, ReplacingIntakeTakesTheLatestSet) {
    graph_->InputBarData(Row(1));
    // Differs in name and length from the first set, so leftovers or a merge by name would show.
    graph_->InputBarData({{"X", 9}});
    EXPECT_EQ(graph_->barValues, (std::vector<GraphValue>{{"X", 9}}));
    // Group H has no values but still counts: intake keeps empty groups.
    graph_->InputMultibarData({{"G", Row(1)}, {"H", {}}});
    ASSERT_EQ(graph_->multibarGroups.size(), 2u);
    EXPECT_EQ(graph_->multibarGroups[0].name, "G");
    EXPECT_EQ(graph_->multibarGroups[0].values, Row(1));
    // The negative right value must come back with its sign, so intake stores it unchanged.
    graph_->InputSplitbarData({{"S", 1, -2}});
    ASSERT_EQ(graph_->splitbarValues.size(), 1u);
    EXPECT_EQ(graph_->splitbarValues[0].rightValue, -2.0f);
}

TEST_F(GraphTest, PlaybackOffLeavesEveryStoreAsItWas) {
    // Needed for row 1 to be kept, since a limit of 0 would leave nothing to compare later.
    graph_->UpdateSettings();
    graph_->InputData(Row(1));
    graph_->InputBarData(Row(2));
    graph_->InputMultibarData({{"G", Row(3)}});
    graph_->InputSplitbarData({{"A", 1, 2}});
    TakeLog();
    // No snapshot follows this change, yet togglePlayback is false at the end. The intake methods
    // therefore read this cvar themselves and do not wait for a frame.
    Set("GraphTogglePlayback", "0");

    graph_->InputData(Row(7));
    graph_->InputBarData(Row(7));
    graph_->InputMultibarData({{"Z", Row(7)}});
    graph_->InputSplitbarData({{"Z", 7, 7}});
    EXPECT_EQ(Firsts(*graph_), (std::vector<float>{1}));
    EXPECT_EQ(graph_->barValues, Row(2));
    EXPECT_EQ(graph_->multibarGroups[0].name, "G");
    EXPECT_EQ(graph_->splitbarValues[0].name, "A");
    EXPECT_FALSE(graph_->togglePlayback);
    EXPECT_TRUE(TakeLog().empty());
}

// [SECTION] Missing cvars

class NoCompanion : public GraphTest {
protected:
    // Passes false for the companion, so the graph in these tests runs without its cvars.
    NoCompanion() : GraphTest(false) {}
};

TEST_F(NoCompanion, EachIntakeWritesOneLineAndStoresNothing) {
    // Set by hand so that an empty history means the row was refused. With the initial limit of 0
    // it would be empty either way.
    graph_->maxSteps = 10;
    graph_->InputData(Row(1));
    graph_->InputBarData(Row(1));
    graph_->InputMultibarData({{"G", Row(1)}});
    graph_->InputSplitbarData({{"A", 1, 1}});
    // Four intake calls give four equal lines: the message is repeated per call, not written once
    // per cvar.
    EXPECT_EQ(TakeLog(), std::vector<std::string>(4, "GraphTogglePlayback is a null cvar"));
    EXPECT_TRUE(graph_->lineHistory.empty() && graph_->barValues.empty() && graph_->multibarGroups.empty() &&
                graph_->splitbarValues.empty());
}

TEST_F(NoCompanion, AFrameNamesAllTwentyInTableOrderAndDrawsNothing) {
    Start(Bar);
    // 42 is neither the initial 0 nor the default 100, so a partial or default write to the
    // snapshot would be noticed.
    graph_->top = 42;
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(TakeLog(), NullLines(kTableOrder));
    EXPECT_EQ(graph_->top, 42);  // nothing of the snapshot changed
    EXPECT_FALSE(graph_->UpdateSettings());
    // The earlier TakeLog emptied the log, so these twenty lines come from the direct call alone.
    // A failed snapshot reports the full list again each time.
    EXPECT_EQ(TakeLog().size(), 20u);
}

TEST_F(GraphTest, CheckCvarsNamesEveryMissingOneInOrder) {
    // A cvar that exists stands between two that do not, so stopping at the first gap or naming
    // the found one would fail.
    EXPECT_FALSE(graph_->CheckCvars({"Nope_One", "Graph_Top", "Nope_Two"}));
    EXPECT_EQ(TakeLog(), NullLines({"Nope_One", "Nope_Two"}));
    EXPECT_TRUE(graph_->CheckCvars({"Graph_Top", "GraphTogglePlayback"}));
    // An empty list has nothing missing and counts as success.
    EXPECT_TRUE(graph_->CheckCvars({}));
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(GraphTest, CompanionGoneKeepsTheLastSnapshotForIntake) {
    Set("Graph_MaxSteps", "2");
    Start(Line);
    // This frame copies the limit of 2 into the object while the cvars still exist. It has to come
    // before the unload, or there would be no snapshot to keep.
    Frame();
    Run("plugin unload trendora");
    // Clears what the commands and the unload logged, leaving just the next frame's lines to
    // compare.
    TakeLog();
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(TakeLog(), NullLines(kTableOrder));
    EXPECT_EQ(graph_->maxSteps, 2);
}

// [SECTION] Settings snapshot

TEST_F(GraphTest, SnapshotOfTheDefaults) {
    ASSERT_TRUE(graph_->UpdateSettings());
    const BMGraphs& g = *graph_;
    EXPECT_EQ(g.top, 100);
    EXPECT_EQ(g.left, 100);
    EXPECT_EQ(g.width, 700);
    EXPECT_EQ(g.height, 350);
    EXPECT_EQ(g.maxSteps, 500);
    EXPECT_EQ(g.minMaxPrecision, 1);
    EXPECT_EQ(g.referenceSteps, 3);
    EXPECT_EQ(g.barThickness, 0.67f);
    // With the lock on, the lower end is the upper one negated: -6000 for 6000.
    EXPECT_EQ(g.minVal, -6000.0f);
    EXPECT_EQ(g.maxVal, 6000.0f);
    EXPECT_EQ(g.adjustRange, 0.0f);
    EXPECT_EQ(g.opacity, 1.0f);
    EXPECT_EQ(g.backgroundOpacity, 0.4f);
    EXPECT_EQ(g.labelSize, 2.0f);
    EXPECT_FALSE(g.toggleVertices);
    EXPECT_TRUE(g.toggleSliderInvert);
    EXPECT_TRUE(g.textShadow);
    EXPECT_FALSE(g.wrapText);
    EXPECT_TRUE(g.toggleRender);
    EXPECT_TRUE(g.togglePlayback);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(GraphTest, SnapshotDerivesTheRange) {
    struct Case {
        std::string lock, minVal, maxVal, adjust;
        float lo, hi;
    };
    // With lock "1" the range is minus to plus the size of the maximum, and the adjustment is then
    // subtracted from both ends: 300 and 100 give -300 - 100 = -400 and 300 - 100 = 200, while
    // -100 moves 600 up to 700. With lock "0" the two stored values are put in ascending order, so
    // 500 and 100 become 100 to 500. Equal values stay as a range of zero width.
    for (const Case& c : {
             Case{"1", "0", "300", "100", -400, 200},
             Case{"1", "0", "500", "0", -500, 500},  // the stored Graph_MinVal has no effect
             Case{"1", "0", "-300", "0", -300, 300},
             Case{"1", "0", "600", "-100", -500, 700},
             Case{"0", "500", "100", "0", 100, 500},
             Case{"0", "250", "250", "0", 250, 250},
         }) {
        SCOPED_TRACE(c.lock + " " + c.minVal + " " + c.maxVal + " " + c.adjust);
        // The cvars keep their values between cases, so all four are set on each pass and nothing
        // carries over from the case before.
        Set("GraphToggleSliderInvert", c.lock);
        Set("Graph_MaxVal", c.maxVal);
        Set("Graph_MinVal", c.minVal);
        Set("Graph_Adjust_Range", c.adjust);
        ASSERT_TRUE(graph_->UpdateSettings());
        EXPECT_EQ(graph_->minVal, c.lo);
        EXPECT_EQ(graph_->maxVal, c.hi);
        EXPECT_EQ(graph_->adjustRange, std::stof(c.adjust));
    }
}

TEST_F(GraphTest, WhatRenderThrowsStaysInsideTheGraph) {
    Start(Bar);
    // The exception starts in text measuring, which drawing the graph depends on, so it passes up
    // through the render code.
    measure_ = [](const std::string&) -> Vector2F { throw std::runtime_error("canvas gone"); };
    Host().Frames().DrawFrame();
    // Cleared before the checks, so that nothing measured later in the test or its teardown
    // throws.
    measure_ = nullptr;
    // The exact match asks for a single line that carries the exception's own text after the
    // prefix.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"BMGraphs Render failed: canvas gone"}));
    EXPECT_TRUE(TakeNotices().empty());  // the host saw a normal return
}

}  // namespace
}  // namespace trendora::testing
