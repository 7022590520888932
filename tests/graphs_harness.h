// A graph under test: a development host with the companion loaded for real, one BMGraphs object
// built from guest wrappers, and helpers that draw one frame on the host's recording canvas and
// spell out the calls expected of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "BMGraphs.h"
#include "support/host_fixture.h"
#include "trendora/host/canvas.h"

namespace trendora::host {
// Failures show calls as the recording lists them.
void PrintTo(const CanvasCall& call, std::ostream* out);
}  // namespace trendora::host

// Samples compare by name and value.
inline bool operator==(const GraphValue& a, const GraphValue& b) { return a.name == b.name && a.value == b.value; }

namespace trendora::testing {

using Calls = std::vector<host::CanvasCall>;

// [SECTION] Expected calls
host::CanvasCall SetColor(float r, float g, float b, float a);
host::CanvasCall White(float a);
host::CanvasCall SetPosition(int x, int y);
host::CanvasCall Plain(const std::string& text);
// Styled text at the default cvars: scale 2, shadow on, wrap off.
host::CanvasCall Styled(const std::string& text, float scale = 2.0f, bool shadow = true, bool wrap = false);
host::CanvasCall FillBox(int w, int h);
host::CanvasCall DrawBox(int w, int h);
host::CanvasCall Segment(int x1, int y1, int x2, int y2);
host::CanvasCall Segment(int x1, int y1, int x2, int y2, float width);

// Appends calls to a list: Add(expected, {SetColor(...), SetPosition(...)}).
void Add(Calls& calls, const Calls& more);

// Compares whole frames and points at the first call that differs.
::testing::AssertionResult SameCalls(const Calls& actual, const Calls& expected);

std::size_t CountOps(const Calls& calls, host::CanvasCall::Op op);

// [SECTION] The default frame around a body (cvars at their defaults: L 100, T 100, W 700, H 350)
// Title, then background.
Calls TitleAndBackground(const std::string& title, float opacity = 1.0f);
// The default scale: line kind (eleven lines) or bar kind (five lines, 1000 to 5000).
Calls LineScale();
Calls BarScale();
Calls SplitbarScale();
Calls Outline(float opacity = 1.0f);

// [SECTION] Fixture
class GraphTest : public HostTest {
protected:
    explicit GraphTest(bool withCompanion = true);
    ~GraphTest() override;

    // Sets a cvar as typed in the console.
    void Set(const std::string& cvar, const std::string& value) { Run(cvar + " " + value); }
    // Starts a graph of that kind with series "A" (red), "B" (green), "C" (blue) and "D" (white).
    void Start(EGraphType type, const std::string& title = "Graph");
    // Draws one frame and returns its calls.
    Calls Frame();

    host::HostPlugins::Guest guest_;
    std::unique_ptr<BMGraphs> graph_;
};

}  // namespace trendora::testing
