/*
 * Spells out the canvas calls a graph should make at the default settings and compares them with
 * the calls a host frame recorded. The frame helpers hold pixel positions worked out by hand, so a
 * change in layout or rounding shows up as a differing call. A test starts a graph through the
 * fixture, feeds it, draws a frame, and joins the expected pieces in drawing order before
 * comparing. Order matters throughout, because the comparison goes index by index.
 */
#include "graphs_harness.h"

#include <algorithm>
#include <sstream>

namespace trendora::host {

// The operation decides which fields are printed: px holds whole pixels, f holds colours, scales
// and line width. Floats use the stream's default six significant digits, so nearly equal values
// can print alike in a failure.
void PrintTo(const CanvasCall& call, std::ostream* out) {
    *out << OpName(call.op) << "(";
    switch (call.op) {
        case CanvasCall::Op::SetColor:
            *out << call.f[0] << ", " << call.f[1] << ", " << call.f[2] << ", " << call.f[3];
            break;
        case CanvasCall::Op::SetPosition:
        case CanvasCall::Op::FillBox:
        case CanvasCall::Op::DrawBox:
            *out << call.px[0] << ", " << call.px[1];
            break;
        case CanvasCall::Op::DrawString:
            *out << '"' << call.text << '"';
            break;
        // The two flags print as 0 or 1, since the stream is not set to boolalpha.
        case CanvasCall::Op::DrawStringStyled:
            *out << '"' << call.text << "\", " << call.f[0] << ", " << call.f[1] << ", " << call.shadow << ", "
                 << call.wrap;
            break;
        case CanvasCall::Op::DrawLine:
            *out << call.px[0] << ", " << call.px[1] << ", " << call.px[2] << ", " << call.px[3];
            break;
        // The width sits in f[4], after the four coordinate places, and not in f[0].
        case CanvasCall::Op::DrawLineWidth:
            *out << call.px[0] << ", " << call.px[1] << ", " << call.px[2] << ", " << call.px[3] << ", " << call.f[4];
            break;
    }
    *out << ")";
}

}  // namespace trendora::host

namespace trendora::testing {

using host::CanvasCall;

namespace {

using host::MakeCall;

std::string Show(const CanvasCall& call) {
    std::ostringstream out;
    host::PrintTo(call, &out);
    return out.str();
}

// Styled text of n bytes at scale 2: 16 pixels a byte, 32 high.
int StyledWidth(const std::string& text) { return 16 * static_cast<int>(text.size()); }
// Plain text is half as wide as styled text at scale 2: "-5000" takes 40 pixels here and 80 there.
int PlainWidth(const std::string& text) { return 8 * static_cast<int>(text.size()); }

}  // namespace

CanvasCall SetColor(float r, float g, float b, float a) { return MakeCall(CanvasCall::Op::SetColor, r, g, b, a); }
// Alpha runs from 0 to 255 like the colours, so 191.25 is three quarters and 63.75 one quarter.
CanvasCall White(float a) { return SetColor(255.0f, 255.0f, 255.0f, a); }
CanvasCall SetPosition(int x, int y) { return MakeCall(CanvasCall::Op::SetPosition, x, y); }

CanvasCall Plain(const std::string& text) {
    CanvasCall call = MakeCall(CanvasCall::Op::DrawString);
    call.text = text;
    return call;
}

// The single scale fills both scale fields, f[0] and f[1].
CanvasCall Styled(const std::string& text, float scale, bool shadow, bool wrap) {
    CanvasCall call = MakeCall(CanvasCall::Op::DrawStringStyled, scale, scale);
    call.text = text;
    call.shadow = shadow;
    call.wrap = wrap;
    return call;
}

CanvasCall FillBox(int w, int h) { return MakeCall(CanvasCall::Op::FillBox, w, h); }
CanvasCall DrawBox(int w, int h) { return MakeCall(CanvasCall::Op::DrawBox, w, h); }
CanvasCall Segment(int x1, int y1, int x2, int y2) { return MakeCall(CanvasCall::Op::DrawLine, x1, y1, x2, y2); }
// A line with a width is a separate operation, so it is not interchangeable with the four-argument
// form, whatever the width.
CanvasCall Segment(int x1, int y1, int x2, int y2, float width) {
    return MakeCall(CanvasCall::Op::DrawLineWidth, x1, y1, x2, y2, width);
}

// The two lists must be different objects, because inserting a vector's own range into itself is
// undefined.
void Add(Calls& calls, const Calls& more) { calls.insert(calls.end(), more.begin(), more.end()); }

::testing::AssertionResult SameCalls(const Calls& actual, const Calls& expected) {
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] == expected[i]) continue;
        auto failure = ::testing::AssertionFailure();
        failure << "call " << i << " is " << Show(actual[i]) << ", expected " << Show(expected[i]) << "\ncontext:";
        // Shows up to three calls on either side: a mismatch at 5 lists 2 to 8. The test on i
        // keeps the unsigned subtraction from wrapping near the start.
        for (std::size_t k = (i > 3 ? i - 3 : 0); k < std::min(common, i + 4); ++k) {
            failure << "\n  " << k << ": " << Show(actual[k]) << (k == i ? "   <- expected " + Show(expected[k]) : "");
        }
        return failure;
    }
    // Reached once the shared part matches, so index common is the first extra or missing call and
    // lies inside the longer list.
    if (actual.size() != expected.size()) {
        auto failure = ::testing::AssertionFailure();
        failure << actual.size() << " calls, expected " << expected.size();
        const Calls& longer = actual.size() > expected.size() ? actual : expected;
        failure << (actual.size() > expected.size() ? "; extra: " : "; missing: ") << Show(longer[common]);
        return failure;
    }
    return ::testing::AssertionSuccess();
}

std::size_t CountOps(const Calls& calls, CanvasCall::Op op) {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [op](const CanvasCall& call) { return call.op == op; }));
}

// [SECTION] The default frame

Calls TitleAndBackground(const std::string& title, float opacity) {
    // The title is centred on the frame and sits 32 pixels above it: "Graph" is 80 wide, so it
    // starts at 450 - 40 = 410, y 68. Opacity scales the background's alpha, 102 at full opacity,
    // but not the title's.
    return {White(255.0f),         SetPosition(100 + 350 - StyledWidth(title) / 2, 100 - 32),
            Styled(title),         SetColor(100.0f, 100.0f, 100.0f, 0.4f * 255.0f * opacity),
            SetPosition(100, 100), FillBox(700, 350)};
}

Calls LineScale() {
    // y(v) = trunc(450 - (v + 6000) * (350 / 12000)) in single precision.
    const std::vector<std::pair<std::string, int>> lines = {
        {"-5000", 420}, {"-4000", 391}, {"-3000", 362}, {"-2000", 333}, {"-1000", 304}, {"0", 275},
        {"1000", 245},  {"2000", 216},  {"3000", 187},  {"4000", 158},  {"5000", 129}};
    Calls calls;
    for (const auto& [text, y] : lines) {
        // The label ends 5 pixels left of the frame and starts 8 above its line: "-5000" begins at
        // 100 - 40 - 5 = 55.
        Add(calls, {White(191.25f), SetPosition(100 - PlainWidth(text) - 5, y - 8), Plain(text), White(63.75f),
                    Segment(100, y, 800, y)});
    }
    // The same 5-pixel gap with styled widths gives 100 - 112 - 5 = -17 and 100 - 96 - 5 = -1, so
    // both captions start off the canvas.
    Add(calls, {White(255.0f), SetPosition(-17, 450), Styled("-6000.0"), SetPosition(-1, 68), Styled("6000.0")});
    return calls;
}

Calls BarScale() {
    // x = 100 + trunc(700 * (v / 6000)).
    const std::vector<std::pair<std::string, int>> lines = {
        {"1000", 216}, {"2000", 333}, {"3000", 450}, {"4000", 566}, {"5000", 683}};
    Calls calls;
    for (const auto& [text, x] : lines) {
        // Subtracting 16 centres a four-digit label, 32 pixels wide, on its line.
        Add(calls, {White(191.25f), SetPosition(x - 16, 450), Plain(text), White(63.75f), Segment(x, 450, x, 100)});
    }
    // Both captions are centred on the frame's edges: 100 - 24 = 76 and 800 - 48 = 752.
    Add(calls, {White(255.0f), SetPosition(76, 460), Styled("0.0"), SetPosition(752, 460), Styled("6000.0")});
    return calls;
}

Calls SplitbarScale() {
    // Distance from the centre 450: trunc((v / 6000) * 350).
    const std::vector<std::pair<std::string, int>> lines = {
        {"1000", 58}, {"2000", 116}, {"3000", 175}, {"4000", 233}, {"5000", 291}};
    Calls calls;
    for (const auto& [text, off] : lines) {
        // The offset is truncated before it is mirrored, which keeps the pair symmetric: 1000
        // gives 392 and 508. The left line comes first.
        for (const int x : {450 - off, 450 + off}) {
            Add(calls, {White(191.25f), SetPosition(x - 16, 450), Plain(text), White(63.75f), Segment(x, 450, x, 100)});
        }
    }
    Add(calls, {White(255.0f), SetPosition(752, 460), Styled("6000.0"), SetPosition(426, 460), Styled("0.0"),
                SetPosition(52, 460), Styled("6000.0")});
    return calls;
}

// The box lies 2 pixels outside the frame on each side, hence 98 and 700 + 4.
Calls Outline(float opacity) { return {White(opacity * 255.0f), SetPosition(98, 98), DrawBox(704, 354)}; }

// [SECTION] Fixture

GraphTest::GraphTest(bool withCompanion)
    : HostTest(withCompanion ? std::vector<std::string>{"Trendora"} : std::vector<std::string>{}) {
    guest_ = Host().Plugins().AddGuest("GraphOwner");
    // The constructor's command line runs at once: the companion is loaded before it returns.
    graph_ = std::make_unique<BMGraphs>(guest_.cvarManager, guest_.game);
    // Drops what start-up wrote, so a test's log checks see just its own lines.
    TakeLog();
    TakeNotices();
}

GraphTest::~GraphTest() {
    // The graph is ended and released here, while the host in the base class still exists. The
    // check allows for a test that has already let go of it.
    if (graph_) graph_->EndRender();
    graph_.reset();
}

void GraphTest::Start(EGraphType type, const std::string& title) {
    GraphInfo info;
    info.type = type;
    info.title = title;
    info.labels = {
        {"A", {255, 0, 0, 255}}, {"B", {0, 255, 0, 255}}, {"C", {0, 0, 255, 255}}, {"D", {255, 255, 255, 200}}};
    info.leftCaption = "Car";
    info.rightCaption = "Ball";
    graph_->BeginRender(info);
}

Calls GraphTest::Frame() {
    // The frame must be drawn first, as the recording read next is that of the last frame. The
    // caller gets its own copy.
    Host().Frames().DrawFrame();
    return Host().Outputs().LastFrame().calls;
}

}  // namespace trendora::testing
