// One frame of a real graph on the host's recording canvas, compared call by call. The cvars are at
// the companion's defaults unless a test sets them: L 100, T 100, W 700, H 350, range -6000 to
// 6000, reference lines every 1000, label size 2 (text 16 px a byte, 32 high), shadow on.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "graphs_harness.h"

namespace trendora::testing {
namespace {

using Op = host::CanvasCall::Op;

// Must match the drawn text byte for byte, since calls are compared with their strings.
const std::string kWarning = "TOO MANY REFERENCE LINES! Reduce range, or increase reference lines steps value.";

// The legend starts ten pixels right of the graph, at 100 + 700 + 10, and goes down by one label
// height of 32 for each entry. It is in label order, whatever the data holds.
Calls Legend() {
    return {SetColor(255, 0, 0, 255),     SetPosition(810, 100), Styled("A"),
            SetColor(0, 255, 0, 255),     SetPosition(810, 132), Styled("B"),
            SetColor(0, 0, 255, 255),     SetPosition(810, 164), Styled("C"),
            SetColor(255, 255, 255, 200), SetPosition(810, 196), Styled("D")};
}

// Title, background and scale of the kind, then the body, then the outline.
Calls Framed(const Calls& scale, const Calls& body) {
    // Calls are compared in sequence, so the order here is part of what is tested: the outline
    // comes last and lies over the body.
    Calls calls = TitleAndBackground("Graph");
    Add(calls, scale);
    Add(calls, body);
    Add(calls, Outline());
    return calls;
}

// Reference labels use the plain DrawString, while title, end labels and warning are styled.
// Picking this one kind therefore leaves just the labels of the scale.
std::vector<std::string> PlainTexts(const Calls& calls) {
    std::vector<std::string> texts;
    for (const auto& call : calls) {
        if (call.op == Op::DrawString) texts.push_back(call.text);
    }
    return texts;
}

class GraphFrame : public GraphTest {
protected:
    GraphFrame() { graph_->UpdateSettings(); }  // the snapshot a first frame would leave: maxSteps 500
};

// [SECTION] Line graph

TEST_F(GraphFrame, LineGraphAtDefaults) {
    // Each InputData call adds one row of history, one step to the right. A segment joins a value
    // to the one at the same position in the next row, and the newest row has nothing to join, so
    // it gets a zero-length segment. For 3000 the height is 9000 / 12000 * 350 = 262.5, and 450 -
    // 262.5 truncates to 187.
    Start(Line);
    graph_->InputData({{"A", 1234.5f}, {"B", -2500.0f}});
    graph_->InputData({{"A", 3000.0f}, {"B", 7000.0f}});  // B above hi: held on the top edge
    graph_->InputData({{"A", -7000.0f}});                 // below lo: bottom edge; B has no position 1 here
    const Calls body = {
        White(255),
        Segment(100, 275, 800, 275, 2.0f),  // zero line
        SetColor(255, 0, 0, 255),
        Segment(100, 238, 101, 187),  // row 0, A
        SetColor(0, 255, 0, 255),
        Segment(100, 347, 101, 100),  // row 0, B
        SetColor(255, 0, 0, 255),
        Segment(101, 187, 102, 450),  // row 1, A
        SetColor(0, 255, 0, 255),
        Segment(101, 100, 101, 100),  // row 1, B ends where it starts
        SetColor(255, 0, 0, 255),
        Segment(102, 450, 102, 450),  // newest row
    };
    Calls expected = body;
    // The legend belongs to the body: it follows the last segment and comes before the outline.
    Add(expected, Legend());
    EXPECT_TRUE(SameCalls(Frame(), Framed(LineScale(), expected)));
}

TEST_F(GraphFrame, LineGraphVerticesAndUnlabelledSeries) {
    // A mark is three short vertical lines at x - 1, x and x + 1, each running from y - 2 to y +
    // 1; around (101, 187) that is 185 to 188 at x 100 to 102.
    Set("GraphToggleVertices", "1");
    Start(Line);
    // Z has no label, so it leaves neither a segment nor a colour change in the frame.
    graph_->InputData({{"A", 0.0f}, {"Z", 5.0f}});
    graph_->InputData({{"A", 3000.0f}});
    Calls body = {White(255), Segment(100, 275, 800, 275, 2.0f),
                  // the oldest point carries no mark; each segment's end does
                  SetColor(255, 0, 0, 255), Segment(100, 275, 101, 187), Segment(100, 185, 100, 188),
                  Segment(101, 185, 101, 188), Segment(102, 185, 102, 188),
                  // the newest point: a zero-length segment and its mark
                  SetColor(255, 0, 0, 255), Segment(101, 187, 101, 187), Segment(100, 185, 100, 188),
                  Segment(101, 185, 101, 188), Segment(102, 185, 102, 188)};
    Add(body, Legend());
    EXPECT_TRUE(SameCalls(Frame(), Framed(LineScale(), body)));
}

TEST_F(GraphFrame, SeriesFindTheFirstLabelOfExactlyTheirName) {
    GraphInfo info;
    info.type = Line;
    info.title = "Graph";
    // The labels are near misses of each other: a repeated name in another colour, a name that is
    // another's prefix, and names that differ from the data only in their last letter.
    info.labels = {{"Car X Location", {255, 0, 0, 255}},
                   {"Car Y Location", {0, 255, 0, 255}},
                   {"Distance to ball: X", {0, 0, 255, 255}},
                   {"Wheel 0", {9, 9, 9, 255}},
                   {"Car X Locatio", {255, 255, 0, 255}},
                   {"Car Y Location", {1, 1, 1, 255}},
                   {"Car Speed X", {7, 7, 7, 255}}};
    // BeginRender is called directly because this test needs its own labels.
    graph_->BeginRender(info);
    // All values are 0 and there is a single row, so every segment falls on the same point. Only
    // the colour in front of it tells which label was found. The four names without an exact match
    // must draw nothing at all.
    graph_->InputData({{"Car Y Location", 0},
                       {"Car X Locatio", 0},
                       {"Distance to ball: Y", 0},
                       {"Wheel 1", 0},
                       {"car x location", 0},
                       {"Car X Location", 0},
                       {"Wheel 0", 0},
                       {"Distance to ball: X", 0},
                       {"Car Speed Y", 0}});  // same length and first eight bytes as a label: no match
    Calls body = {White(255),
                  Segment(100, 275, 800, 275, 2.0f),
                  SetColor(0, 255, 0, 255),
                  Segment(100, 275, 100, 275),  // the first of two labels
                  SetColor(255, 255, 0, 255),
                  Segment(100, 275, 100, 275),  // a prefix is a name of its own
                  SetColor(255, 0, 0, 255),
                  Segment(100, 275, 100, 275),  // case matters
                  SetColor(9, 9, 9, 255),
                  Segment(100, 275, 100, 275),
                  SetColor(0, 0, 255, 255),
                  Segment(100, 275, 100, 275)};
    // The legend lists all seven labels, the repeated one and those without data included.
    int y = 100;
    for (const auto& label : info.labels) {
        Add(body, {SetColor(label.color.R, label.color.G, label.color.B, label.color.A), SetPosition(810, y),
                   Styled(label.name)});
        y += 32;
    }
    EXPECT_TRUE(SameCalls(Frame(), Framed(LineScale(), body)));
}

TEST_F(GraphFrame, SegmentsJoinByPositionColoursComeByName) {
    // The second row swaps the names. Position 0 runs from A's 0 to B's 2000, y 275 to 216, in the
    // colour of the name in the older row. The newest row then takes its colours from its own
    // names, so green comes before red there.
    Start(Line);
    graph_->InputData({{"A", 0.0f}, {"B", 1000.0f}});
    graph_->InputData({{"B", 2000.0f}, {"A", 3000.0f}});
    Calls body = {White(255),
                  Segment(100, 275, 800, 275, 2.0f),
                  SetColor(255, 0, 0, 255),
                  Segment(100, 275, 101, 216),  // A runs to B's value
                  SetColor(0, 255, 0, 255),
                  Segment(100, 245, 101, 187),  // and B to A's
                  SetColor(0, 255, 0, 255),
                  Segment(101, 216, 101, 216),
                  SetColor(255, 0, 0, 255),
                  Segment(101, 187, 101, 187)};
    Add(body, Legend());
    EXPECT_TRUE(SameCalls(Frame(), Framed(LineScale(), body)));
}

TEST_F(GraphFrame, EmptyHistoryDrawsNoBodyAtAll) {
    // Without history even the zero line and the legend are left out; title, background, scale and
    // outline remain.
    Start(Line);
    EXPECT_TRUE(SameCalls(Frame(), Framed(LineScale(), {})));
}

// [SECTION] Bar graphs

TEST_F(GraphFrame, BarGraphWorkedGeometry) {
    Start(Bar);
    // Four rows: centres at T + 44, 131, 218, 305, bars 2 x 29 thick.
    graph_->InputBarData({{"A", 1500.0f}, {"B", 3000.0f}, {"C", 6500.0f}, {"D", -600.0f}});
    const Calls body = {
        SetColor(255, 0, 0, 255),
        SetPosition(100, 115),
        FillBox(175, 58),
        SetPosition(810, 128),
        Styled("A"),
        SetColor(0, 255, 0, 255),
        SetPosition(100, 202),
        FillBox(350, 58),
        SetPosition(810, 215),
        Styled("B"),
        // capped at hi: the full width, never longer
        SetColor(0, 0, 255, 255),
        SetPosition(100, 289),
        FillBox(700, 58),
        SetPosition(810, 302),
        Styled("C"),
        // a negative value gives a negative width, handed on as it is
        SetColor(255, 255, 255, 200),
        SetPosition(100, 376),
        FillBox(-70, 58),
        SetPosition(810, 389),
        Styled("D"),
    };
    EXPECT_TRUE(SameCalls(Frame(), Framed(BarScale(), body)));
}

TEST_F(GraphFrame, BarWithoutLabelKeepsItsRow) {
    Start(Bar);
    // Z comes first and has no label. Its row stays blank but still counts in the layout, so A is
    // drawn in the second row, at 363 - 58 = 305, with a height of 2 * 58 = 116.
    graph_->InputBarData({{"Z", 100.0f}, {"A", 1500.0f}});
    // Two rows: slot 175, centres at 188 and 363, half trunc(87.5 * 0.67) = 58.
    const Calls body = {SetColor(255, 0, 0, 255), SetPosition(100, 305), FillBox(175, 116), SetPosition(810, 347),
                        Styled("A")};
    EXPECT_TRUE(SameCalls(Frame(), Framed(BarScale(), body)));
}

TEST_F(GraphFrame, MultibarWorkedGeometry) {
    Start(Multibar);
    // A band of 2 * 39 = 78 pixels is shared by four values, which truncates to 19 each. The first
    // band starts at 158 - 39 = 119 and its sub-bars follow at 138, 157 and 176. The five values
    // of the last group keep the same 19, so the fifth starts at 351 + 4 * 19 = 427. Group names
    // end ten pixels left of the graph: "Steer" is 5 * 16 = 80 wide, hence x = 100 - 80 - 10 = 10.
    graph_->InputMultibarData({
        {"Steer", {{"A", 600.0f}, {"B", 1200.0f}, {"C", 1800.0f}, {"D", 2400.0f}}},
        {"Susp", {{"A", 3000.0f}, {"B", 6000.0f}, {"C", 9000.0f}, {"D", -600.0f}}},
        // an unlabelled value keeps its sub-row; a fifth value goes below the band
        {"Spin", {{"A", 0.0f}, {"Z", 100.0f}, {"C", 300.0f}, {"D", 600.0f}, {"B", 1200.0f}}},
    });
    // Three groups: centres at T + 58, 174, 290, half 39, sub-bars 19 thick.
    Calls body = {
        SetColor(255, 0, 0, 255),
        SetPosition(100, 119),
        FillBox(70, 19),
        SetColor(0, 255, 0, 255),
        SetPosition(100, 138),
        FillBox(140, 19),
        SetColor(0, 0, 255, 255),
        SetPosition(100, 157),
        FillBox(210, 19),
        SetColor(255, 255, 255, 200),
        SetPosition(100, 176),
        FillBox(280, 19),
        White(255),
        SetPosition(10, 142),
        Styled("Steer"),
        SetColor(255, 0, 0, 255),
        SetPosition(100, 235),
        FillBox(350, 19),
        SetColor(0, 255, 0, 255),
        SetPosition(100, 254),
        FillBox(700, 19),
        SetColor(0, 0, 255, 255),
        SetPosition(100, 273),
        FillBox(700, 19),
        SetColor(255, 255, 255, 200),
        SetPosition(100, 292),
        FillBox(-70, 19),
        White(255),
        SetPosition(26, 258),
        Styled("Susp"),
        SetColor(255, 0, 0, 255),
        SetPosition(100, 351),
        FillBox(0, 19),
        SetColor(0, 0, 255, 255),
        SetPosition(100, 389),
        FillBox(35, 19),
        SetColor(255, 255, 255, 200),
        SetPosition(100, 408),
        FillBox(70, 19),
        SetColor(0, 255, 0, 255),
        SetPosition(100, 427),
        FillBox(140, 19),
        White(255),
        SetPosition(26, 374),
        Styled("Spin"),
    };
    // Values are identified by colour alone in this kind, so the full legend follows the last
    // group.
    Add(body, Legend());
    EXPECT_TRUE(SameCalls(Frame(), Framed(BarScale(), body)));
}

TEST_F(GraphFrame, MultibarWithEmptyFirstGroupDrawsNothing) {
    Start(Multibar);
    // An empty first group suppresses the whole body: the second group has a value and a label,
    // yet neither its bar nor the legend is drawn.
    graph_->InputMultibarData({{"Empty", {}}, {"Full", {{"A", 100.0f}}}});
    EXPECT_TRUE(SameCalls(Frame(), Framed(BarScale(), {})));
}

TEST_F(GraphFrame, SplitbarWorkedGeometry) {
    Start(Splitbar);
    // Each half is 350 pixels wide. The left box starts at the centre minus its width, and the
    // right one always starts at the centre, x = 450: 1500 gives 87.5, truncated to 87, so A's
    // left box is at 363. For -600 the width is -35, and subtracting it moves the start to 485.
    // The captions are centred in their halves: "Car" is 48 wide, so 275 - 24 = 251.
    graph_->InputSplitbarData({
        {"A", 1500.0f, 3000.0f},
        {"B", 6500.0f, 0.0f},    // one side only: a full half-width bar and a zero-width box
        {"C", -600.0f, 600.0f},  // a negative left value lies right of the centre
        {"Z", 100.0f, 100.0f},   // no label: its row stays empty
    });
    const Calls body = {
        SetColor(255, 0, 0, 255),
        SetPosition(363, 115),
        FillBox(87, 58),
        SetPosition(450, 115),
        FillBox(175, 58),
        SetPosition(810, 128),
        Styled("A"),
        SetColor(0, 255, 0, 255),
        SetPosition(100, 202),
        FillBox(350, 58),
        SetPosition(450, 202),
        FillBox(0, 58),
        SetPosition(810, 215),
        Styled("B"),
        SetColor(0, 0, 255, 255),
        SetPosition(485, 289),
        FillBox(-35, 58),
        SetPosition(450, 289),
        FillBox(35, 58),
        SetPosition(810, 302),
        Styled("C"),
        White(255),
        Segment(450, 100, 450, 450, 2.0f),
        SetPosition(251, 105),
        Styled("Car"),
        SetPosition(593, 105),
        Styled("Ball"),
    };
    EXPECT_TRUE(SameCalls(Frame(), Framed(SplitbarScale(), body)));
}

TEST_F(GraphFrame, SplitbarWithEmptyCaptionsStillDrawsTheCentreLine) {
    GraphInfo info;
    info.type = Splitbar;
    info.title = "Graph";
    info.labels = {{"A", {255, 0, 0, 255}}};
    graph_->BeginRender(info);
    // Both values are 0, so two boxes of width 0 are still handed to the canvas at the centre.
    // Empty captions have no width and therefore sit exactly on the quarter points, 275 and 625.
    graph_->InputSplitbarData({{"A", 0.0f, 0.0f}});
    // One row: centre T + 175, half trunc(175 * 0.67) = 117.
    const Calls body = {SetColor(255, 0, 0, 255),
                        SetPosition(450, 158),
                        FillBox(0, 234),
                        SetPosition(450, 158),
                        FillBox(0, 234),
                        SetPosition(810, 259),
                        Styled("A"),
                        White(255),
                        Segment(450, 100, 450, 450, 2.0f),
                        SetPosition(275, 105),
                        Styled(""),
                        SetPosition(625, 105),
                        Styled("")};
    EXPECT_TRUE(SameCalls(Frame(), Framed(SplitbarScale(), body)));
}

// [SECTION] The frame and its scale

TEST_F(GraphFrame, TooManyReferenceLinesStopAtTheLimit) {
    // Steps of 1 over the range -6000 to 6000 would need thousands of lines. The line graph starts
    // just above lo; the others count from 0. The splitbar draws two lines for each value, so it
    // stops after 76 values with 152 lines.
    struct Case {
        EGraphType type;
        std::size_t lines;
        std::string firstLabel;
        std::string lastLabel;
        int warningY;
    };
    for (const Case& c : {Case{Line, 151, "-5999", "-5849", 450}, Case{Bar, 151, "1", "151", 475},
                          Case{Multibar, 151, "1", "151", 475}, Case{Splitbar, 152, "1", "76", 475}}) {
        SCOPED_TRACE(c.type);
        Set("Graph_Reference_Steps", "0");
        Start(c.type);
        // No data is given, so every line counted below belongs to the scale.
        const Calls calls = Frame();
        EXPECT_EQ(CountOps(calls, Op::DrawLine), c.lines);
        const auto labels = PlainTexts(calls);
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front(), c.firstLabel);
        EXPECT_EQ(labels.back(), c.lastLabel);
        // The end labels, then the warning in red, then (no body) the outline.
        ASSERT_GE(calls.size(), 6u);
        // Six calls make up the end of the frame: three for the warning and three for the outline.
        // Checking from the back avoids listing all the reference lines.
        const Calls tail(calls.end() - 6, calls.end());
        EXPECT_TRUE(
            SameCalls(tail, {SetColor(255, 0, 0, 255), SetPosition(130, c.warningY),
                             Styled(kWarning, 1.0f, true, false), White(255), SetPosition(98, 98), DrawBox(704, 354)}));
        // The splitbar has three end labels, one of them at the centre, where the other kinds have
        // two.
        EXPECT_EQ(CountOps(calls, Op::DrawStringStyled), c.type == Splitbar ? 5u : 4u);  // title, ends, warning
    }
}

TEST_F(GraphFrame, FractionalStepsAndTheirFirstValue) {
    struct Case {
        std::string minVal;
        std::vector<std::string> labels;
    };
    // With the invert toggle off, Graph_MinVal is used as it is set; with it on, the range would
    // mirror the maximum and the three cases would be the same.
    Set("GraphToggleSliderInvert", "0");
    Set("Graph_Reference_Steps", "-1");
    Set("Graph_MaxVal", "1");
    Start(Line);
    for (const Case& c : {
             Case{"0", {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9"}},
             Case{"0.55", {"0.6", "0.7", "0.8", "0.9"}},
             // accumulated single-precision steps pass zero just below it: -1.5e-8 reads "-0.0"
             Case{"-0.55",
                  {"-0.5", "-0.4", "-0.3", "-0.2", "-0.1", "-0.0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7",
                   "0.8", "0.9"}},
         }) {
        SCOPED_TRACE(c.minVal);
        // The value changes while the graph is running, and the next frame has to use it without a
        // new start.
        Set("Graph_MinVal", c.minVal);
        EXPECT_EQ(PlainTexts(Frame()), c.labels);
    }
}

// The title's colour is the first one set in a frame and ignores the opacity. Every later colour
// must have alpha 0, f[3] being the alpha.
TEST_F(GraphFrame, OpacityZeroLeavesOnlyTheTitleOpaque) {
    Set("Graph_Opacity", "0");
    Start(Bar);
    graph_->InputBarData({{"A", 1500.0f}});
    const Calls calls = Frame();
    // More than one box shows that the background and the bar are still drawn, so the loop below
    // has real calls to check.
    ASSERT_GT(CountOps(calls, Op::FillBox), 1u);
    bool first = true;
    for (const auto& call : calls) {
        if (call.op != Op::SetColor) continue;
        EXPECT_EQ(call.f[3], first ? 255.0f : 0.0f);
        first = false;
    }
}

// A frame with rendering off must still read the cvars. Otherwise the graph would never notice
// that rendering was switched on again.
TEST_F(GraphFrame, RenderingOffDrawsNothingButRefreshesTheSnapshot) {
    Start(Line);
    Set("GraphToggleRender", "0");
    Set("Graph_MaxSteps", "7");
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(graph_->maxSteps, 7);
    EXPECT_FALSE(graph_->toggleRender);
}

TEST_F(GraphFrame, TypeOutsideOneToFourDrawsTheFrameWithoutBody) {
    // The scale is laid out as a bar graph's.
    for (const int type : {0, 5, -1}) {
        SCOPED_TRACE(type);
        // The cast builds values outside the enumeration on purpose. Data for several kinds is
        // supplied, so a body drawn by mistake would show up as extra calls.
        Start(static_cast<EGraphType>(type));
        graph_->InputData({{"A", 1.0f}});
        graph_->InputBarData({{"A", 1.0f}});
        graph_->InputSplitbarData({{"A", 1.0f, 1.0f}});
        EXPECT_TRUE(SameCalls(Frame(), Framed(BarScale(), {})));
    }
}

TEST_F(GraphFrame, EndRenderStopsTheDrawable) {
    Start(Bar);
    Start(Bar);  // a new start ends the old one first
    // Two starts without an end between them must leave one drawable; a leftover one would draw
    // the graph twice in each frame.
    EXPECT_EQ(Host().Plugins().DrawableCount(), 1u);
    graph_->EndRender();
    EXPECT_EQ(Host().Plugins().DrawableCount(), 0u);
    EXPECT_TRUE(Frame().empty());
}

// [SECTION] Positions the mappings cannot give: the element is left out, colours stay

TEST_F(GraphFrame, OneStepLineGraphDrawsNoLines) {
    Set("Graph_MaxSteps", "1");  // the step width divides by zero
    Set("GraphToggleVertices", "1");
    Start(Line);
    graph_->InputData({{"A", 1000.0f}});
    Calls scale;
    // The 11 reference values are still walked, and each sets its two colours, 0.75 and 0.25 of
    // 255. The lines and labels that belong to them need an x position and are left out.
    for (int i = 0; i < 11; ++i) Add(scale, {White(191.25f), White(63.75f)});
    // End labels need no step width and stay. They end five pixels left of the graph: "-6000.0" is
    // 7 * 16 = 112 wide, so x = 100 - 112 - 5 = -17.
    Add(scale, {White(255.0f), SetPosition(-17, 450), Styled("-6000.0"), SetPosition(-1, 68), Styled("6000.0")});
    // White was set for the zero line and red for A. Neither line follows, and with vertices on no
    // mark follows either.
    Calls body = {White(255), SetColor(255, 0, 0, 255)};
    Add(body, Legend());
    EXPECT_TRUE(SameCalls(Frame(), Framed(scale, body)));
}

TEST_F(GraphFrame, EmptyRangeLineGraphDrawsNoValues) {
    // The invert toggle is turned off because a mirrored range would run from -500 to 500 and not
    // be empty.
    Set("GraphToggleSliderInvert", "0");
    Set("Graph_MinVal", "500");
    Set("Graph_MaxVal", "500");  // the vertical scale divides by zero
    Start(Line);
    graph_->InputData({{"A", 500.0f}, {"B", 600.0f}});
    // No value lies strictly between 500 and 500, so the scale consists of its two end labels,
    // which show the same number.
    const Calls scale = {White(255.0f), SetPosition(15, 450), Styled("500.0"), SetPosition(15, 68), Styled("500.0")};
    // The colours of A and B are set although neither value gets a y; 600 lies above the range and
    // is not moved to the edge either.
    Calls body = {White(255), SetColor(255, 0, 0, 255), SetColor(0, 255, 0, 255)};
    Add(body, Legend());
    EXPECT_TRUE(SameCalls(Frame(), Framed(scale, body)));
}

TEST_F(GraphFrame, ZeroHiBarsDrawNoBoxes) {
    // The minimum stays at its default: the mirrored range takes both ends from the maximum, so a
    // maximum of 0 makes lo and hi both 0.
    Set("Graph_MaxVal", "0");  // the bar mappings divide by zero
    const Calls ends = {White(255.0f), SetPosition(76, 460), Styled("0.0"), SetPosition(776, 460), Styled("0.0")};
    {
        Start(Bar);
        // One value above, one at and one below the maximum. None of them gets a width, but each
        // row keeps its colour and its name at the usual place.
        graph_->InputBarData({{"A", 100.0f}, {"B", 0.0f}, {"C", -100.0f}});
        const Calls body = {SetColor(255, 0, 0, 255), SetPosition(810, 142), Styled("A"),
                            SetColor(0, 255, 0, 255), SetPosition(810, 258), Styled("B"),
                            SetColor(0, 0, 255, 255), SetPosition(810, 374), Styled("C")};
        EXPECT_TRUE(SameCalls(Frame(), Framed(ends, body)));
    }
    {
        Start(Multibar);
        graph_->InputMultibarData({{"G", {{"A", 100.0f}}}});
        Calls body = {SetColor(255, 0, 0, 255), White(255), SetPosition(74, 259), Styled("G")};
        Add(body, Legend());
        EXPECT_TRUE(SameCalls(Frame(), Framed(ends, body)));
    }
    {
        Start(Splitbar);
        graph_->InputSplitbarData({{"A", 100.0f, 100.0f}});
        // Labels under the graph are centred on their position, and "0.0" is 48 wide: 800 - 24 =
        // 776, 450 - 24 = 426 and 100 - 24 = 76.
        const Calls scale = {White(255.0f), SetPosition(776, 460), Styled("0.0"), SetPosition(426, 460),
                             Styled("0.0"), SetPosition(76, 460),  Styled("0.0")};
        const Calls body = {SetColor(255, 0, 0, 255),
                            SetPosition(810, 259),
                            Styled("A"),
                            White(255),
                            Segment(450, 100, 450, 450, 2.0f),
                            SetPosition(251, 105),
                            Styled("Car"),
                            SetPosition(593, 105),
                            Styled("Ball")};
        EXPECT_TRUE(SameCalls(Frame(), Framed(scale, body)));
    }
}

TEST_F(GraphFrame, ExtremeSamplesSaturateAndNonNumbersAreLeftOut) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    {
        Start(Bar);
        // A finite extreme saturates to kMin and is drawn. NaN and negative infinity have no
        // width, so those rows keep only their names.
        graph_->InputBarData({{"A", -1e30f}, {"B", nan}, {"C", -inf}, {"D", inf}});
        const Calls body = {
            SetColor(255, 0, 0, 255),
            SetPosition(100, 115),
            FillBox(kMin, 58),
            SetPosition(810, 128),
            Styled("A"),
            SetColor(0, 255, 0, 255),
            SetPosition(810, 215),
            Styled("B"),
            SetColor(0, 0, 255, 255),
            SetPosition(810, 302),
            Styled("C"),
            // infinity is capped at hi first: a full bar
            SetColor(255, 255, 255, 200),
            SetPosition(100, 376),
            FillBox(700, 58),
            SetPosition(810, 389),
            Styled("D"),
        };
        EXPECT_TRUE(SameCalls(Frame(), Framed(BarScale(), body)));
    }
    {
        Start(Splitbar);
        // The left width saturates at kMin, and the start of its box, 450 - kMin, saturates in
        // turn at kMax. The right value is capped at hi before it is mapped and fills its half,
        // 350 pixels.
        graph_->InputSplitbarData({{"A", -1e20f, 1e20f}});
        const Calls body = {SetColor(255, 0, 0, 255),
                            SetPosition(kMax, 158),
                            FillBox(kMin, 234),
                            SetPosition(450, 158),
                            FillBox(350, 234),
                            SetPosition(810, 259),
                            Styled("A"),
                            White(255),
                            Segment(450, 100, 450, 450, 2.0f),
                            SetPosition(251, 105),
                            Styled("Car"),
                            SetPosition(593, 105),
                            Styled("Ball")};
        EXPECT_TRUE(SameCalls(Frame(), Framed(SplitbarScale(), body)));
    }
    {
        Start(Line);
        // The first point is NaN, so the segment from it to the second row is dropped while its
        // colour stays. The second row starts nothing new and still gets its zero-length segment
        // at x 101.
        graph_->InputData({{"A", nan}});
        graph_->InputData({{"A", 0.0f}});
        Calls body = {White(255), Segment(100, 275, 800, 275, 2.0f), SetColor(255, 0, 0, 255),  // no segment from NaN
                      SetColor(255, 0, 0, 255), Segment(101, 275, 101, 275)};
        Add(body, Legend());
        EXPECT_TRUE(SameCalls(Frame(), Framed(LineScale(), body)));
    }
}

// [SECTION] Cvars registered without bounds

// Another plug-in may register the twenty names before the companion, without bounds. The graph then
// draws with whatever values they hold: every pixel sum saturates at the int range (the sanitized
// build checks the arithmetic) and every text stays of a bounded length.
class UnboundedCvars : public GraphTest {
protected:
    // Passing false keeps the base fixture from setting up the cvars in its usual way, so that the
    // registrations below are the ones the graph finds.
    UnboundedCvars() : GraphTest(false) {
        const host::HostPlugins::Guest owner = Host().Plugins().AddGuest("Unbounded");
        // Vertices are switched on here, unlike in the tests at the defaults, so that the sums
        // around each mark are also exercised with extreme values.
        const std::pair<const char*, const char*> defaults[] = {{"GraphToggleRender", "1"},
                                                                {"GraphTogglePlayback", "1"},
                                                                {"Graph_Top", "100"},
                                                                {"Graph_Left", "100"},
                                                                {"Graph_Width", "700"},
                                                                {"Graph_Height", "350"},
                                                                {"Graph_MinVal", "-6000"},
                                                                {"Graph_MaxVal", "6000"},
                                                                {"Graph_Adjust_Range", "0"},
                                                                {"GraphToggleSliderInvert", "1"},
                                                                {"Graph_MaxSteps", "500"},
                                                                {"Graph_Reference_Steps", "3"},
                                                                {"Graph_MinMax_Precision", "1"},
                                                                {"Graph_Bar_Thickness", "0.67"},
                                                                {"Graph_Opacity", "1"},
                                                                {"Graph_Background_Opacity", "0.4"},
                                                                {"Graph_Label_Size", "2"},
                                                                {"GraphToggleVertices", "1"},
                                                                {"Graph_Wrap_Text", "0"},
                                                                {"Graph_Text_Shadow", "1"}};
        for (const auto& [name, value] : defaults)
            owner.cvarManager->registerCvar(name, value, "", true, false, 0, false, 0, false);
        // The snapshot has to be read once before data comes in, since no frame has been drawn yet
        // to do so.
        graph_->UpdateSettings();
    }

    // One frame of each kind, with samples at the extremes too.
    std::vector<Calls> EveryKind() {
        std::vector<Calls> frames;
        // Every kind gets all four forms of input, and 0 stands for a type without a body. The
        // swapped signs in the two InputData rows make lines cross from one extreme to the other.
        for (const EGraphType type : {Line, Bar, Multibar, Splitbar, static_cast<EGraphType>(0)}) {
            Start(type);
            graph_->InputData({{"A", 1e30f}, {"B", -1e30f}, {"C", 0.0f}});
            graph_->InputData({{"A", -1e30f}, {"B", 1e30f}, {"C", 1.0f}});
            graph_->InputBarData({{"A", 1e30f}, {"B", -1e30f}, {"C", 0.5f}});
            graph_->InputMultibarData({{"G", {{"A", 1e30f}, {"B", -1e30f}}}, {"H", {{"C", 1.0f}}}});
            graph_->InputSplitbarData({{"A", 1e30f, -1e30f}, {"B", -1e9f, 1e9f}});
            frames.push_back(Frame());
        }
        return frames;
    }
};

TEST_F(UnboundedCvars, PixelSumsSaturate) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case {
        const char* settings;
        Calls outline;
    };
    // The outline adds -2 to each position and 4 to each size. kMax - 2 fits and stays exact,
    // while kMax + 4 stops at kMax; at the lower end kMin - 2 stops at kMin and kMin + 4 is exact.
    // In the last case each outline number fits, but left plus width, 2147485000, does not.
    const Case cases[] = {
        {"Graph_Left 2147483647; Graph_Width 2147483647; Graph_Top 2147483647; Graph_Height 2147483647",
         {White(255), SetPosition(kMax - 2, kMax - 2), DrawBox(kMax, kMax)}},
        {"Graph_Left -2147483648; Graph_Width -2147483648; Graph_Top -2147483648; Graph_Height -2147483648",
         {White(255), SetPosition(kMin, kMin), DrawBox(kMin + 4, kMin + 4)}},
        {"Graph_Left 2147483647; Graph_Width -2147483648; Graph_Top -2147483648; Graph_Height 2147483647",
         {White(255), SetPosition(kMax - 2, kMin), DrawBox(kMin + 4, kMax)}},
        {"Graph_Left 2147483000; Graph_Width 2000; Graph_Top 100; Graph_Height 350",
         {White(255), SetPosition(2147482998, 98), DrawBox(2004, 354)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Run("Graph_Left 100; Graph_Width 700; Graph_Top 100; Graph_Height 350");
        Run(c.settings);
        for (const Calls& frame : EveryKind()) {
            ASSERT_GE(frame.size(), 3u);
            // Only the last three calls are compared: the outline is the same for every kind,
            // whereas the bodies differ.
            EXPECT_TRUE(SameCalls(Calls(frame.end() - 3, frame.end()), c.outline));
        }
    }
}

TEST_F(UnboundedCvars, ExtremeStepsPrecisionsAndRanges) {
    // The longest text a frame can hold: "-6000." and the 149 digits after the point a float can have.
    constexpr std::size_t kLongest = 5 + 1 + 149;
    const char* const cases[] = {
        "Graph_MinMax_Precision 2147483647",
        "Graph_MinMax_Precision -2147483648",
        "Graph_Reference_Steps -2147483648",  // a step of 0 in single precision: no scale
        "Graph_Reference_Steps 2147483647",   // an infinite step: no scale
        "Graph_Reference_Steps -45; Graph_MaxVal 1e-43",
        "Graph_MaxSteps 2147483647",
        "Graph_MaxSteps -2147483648",
        "Graph_MaxVal 1e300; Graph_Adjust_Range -1e300",
        "Graph_Label_Size 1e300; Graph_Bar_Thickness -1e300",
        "GraphToggleSliderInvert 0; Graph_MinVal -1e300; Graph_MaxVal 1e300",
    };
    for (const char* settings : cases) {
        SCOPED_TRACE(settings);
        // Each case changes only some of the cvars, so all those touched by any case are set back
        // first. Without this an earlier extreme would still be in force.
        Run("Graph_MaxSteps 500; Graph_Reference_Steps 0; Graph_MinMax_Precision 1; Graph_MaxVal 6000; "
            "Graph_Adjust_Range 0; Graph_Label_Size 2; Graph_Bar_Thickness 0.67; GraphToggleSliderInvert 1");
        Run(settings);
        std::size_t longest = 0;
        for (const Calls& frame : EveryKind()) {
            EXPECT_GE(frame.size(), 3u);  // at least the outline
            // The longest text is sought over every kind of graph, because a case need not reach
            // its longest label in each of them.
            for (const auto& call : frame) longest = std::max(longest, call.text.size());
        }
        EXPECT_LE(longest, kLongest);
        // Only the largest precision has to reach the bound exactly. This shows that the limit is
        // the true maximum and not merely a generous one.
        if (std::string(settings) == cases[0]) {
            EXPECT_EQ(longest, kLongest);
        }
    }
}

}  // namespace
}  // namespace trendora::testing
