// BMGraphs: live graphs drawn immediate-mode on the host canvas. An owner creates one object,
// starts a graph with BeginRender and pushes samples; the host calls Render once per frame.
// - The graph reads its settings from the companion plug-in's twenty cvars by name, once per frame;
//   constructing an object asks the host to load the companion.
// - Samples find their series by exact name: the first GraphLabel with that name colours them.
// - All calls come on the host's game thread.
// - Where a mapping divides by zero (maxSteps 1, a range whose ends are equal, hi 0) the element
//   that needs it is not drawn; the rest of the frame is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pluginsdk/canvas.h"
#include "pluginsdk/cvar.h"
#include "pluginsdk/game.h"
#include "pluginsdk/types.h"

// The graph kind; any other value draws the frame without a body.
enum EGraphType : int {
    Line = 1,
    Bar = 2,
    Multibar = 3,
    Splitbar = 4,
};

struct GraphValue {
    std::string name;
    float value = 0.0f;
};

struct GraphLabel {
    std::string name;
    LinearColor color;  // 0..255 per channel
};

struct BarGroup {
    std::string name;  // the group's caption
    std::vector<GraphValue> values;
};

struct SplitValue {
    std::string name;
    float leftValue = 0.0f;   // drawn leftwards from the centre line
    float rightValue = 0.0f;  // drawn rightwards
};

struct GraphInfo {
    EGraphType type = static_cast<EGraphType>(0);
    std::string title;
    std::vector<GraphLabel> labels;       // the series, in legend order
    std::vector<std::string> groupNames;  // travels with the description; drawing uses BarGroup.name
    std::string leftCaption;              // splitbar: over the left half
    std::string rightCaption;             // splitbar: over the right half
};

class BMGraphs {
public:
    // Sends "plugin load trendora; sleep 10; cl_settings_refreshplugins" to the host.
    BMGraphs(std::shared_ptr<CVarManagerWrapper> cvarManager, std::shared_ptr<GameWrapper> game);

    // Ends what ran, takes the description and registers Render as a drawable.
    // - The drawable refers to this object without owning it: call EndRender before destroying it.
    void BeginRender(const GraphInfo& info);
    // Unregisters every drawable of the owning plug-in and forgets all samples; graphInfo and the
    // settings snapshot stay.
    void EndRender();
    // The per-frame drawing entry.
    void Render(CanvasWrapper canvas);

    // Intake: each does nothing while IsAnimating answers false.
    void InputData(const std::vector<GraphValue>& row);  // appends a row; the history keeps maxSteps rows
    void InputBarData(const std::vector<GraphValue>& values);
    void InputMultibarData(const std::vector<BarGroup>& groups);
    void InputSplitbarData(const std::vector<SplitValue>& values);

    // True while GraphTogglePlayback exists and is on.
    bool IsAnimating();
    // True when every named cvar exists; logs "NAME is a null cvar" for each one that does not.
    bool CheckCvars(const std::vector<std::string>& names);
    // Copies the twenty cvars into the snapshot and derives the range; false (nothing changed)
    // when one is missing.
    bool UpdateSettings();

    // Fixed-point text with exactly `precision` digits after the point ("6000.0", "-0.5", "3000"),
    // as the scale labels show values.
    static std::string FormatValue(float value, int precision);

    std::shared_ptr<CVarManagerWrapper> cvarManagerWrapper;
    std::shared_ptr<GameWrapper> gameWrapper;
    GraphInfo graphInfo;
    std::vector<std::vector<GraphValue>> lineHistory;  // oldest row first
    std::vector<GraphValue> barValues;
    std::vector<BarGroup> multibarGroups;
    std::vector<SplitValue> splitbarValues;

    // [SECTION] Settings snapshot: refreshed at the start of every frame
    int top = 0;                      // px, Graph_Top
    int left = 0;                     // px, Graph_Left
    int width = 0;                    // px, Graph_Width
    int height = 0;                   // px, Graph_Height
    int maxSteps = 0;                 // rows kept by the line history, Graph_MaxSteps
    int minMaxPrecision = 2;          // digits of the end labels, Graph_MinMax_Precision
    int referenceSteps = 0;           // reference lines every 10^n, Graph_Reference_Steps
    float barThickness = 0.67f;       // 0..1 share of its row a bar fills, Graph_Bar_Thickness
    float minVal = 0.0f;              // lower end of the derived range
    float maxVal = 0.0f;              // upper end of the derived range
    float adjustRange = 0.0f;         // shift of the range, Graph_Adjust_Range
    float opacity = 1.0f;             // 0..1, Graph_Opacity
    float backgroundOpacity = 0.4f;   // 0..1, Graph_Background_Opacity
    float labelSize = 1.0f;           // text scale, Graph_Label_Size
    bool toggleVertices = false;      // GraphToggleVertices
    bool toggleSliderInvert = false;  // GraphToggleSliderInvert
    bool wrapText = false;            // Graph_Wrap_Text
    bool textShadow = false;          // Graph_Text_Shadow
    bool toggleRender = true;         // GraphToggleRender
    bool togglePlayback = true;       // GraphTogglePlayback

private:
    void RenderReferenceLines(CanvasWrapper canvas);
    void RenderLineGraph(CanvasWrapper canvas);
    void RenderBarGraph(CanvasWrapper canvas);
    void RenderMultibarGraph(CanvasWrapper canvas);
    void RenderSplitbarGraph(CanvasWrapper canvas);
};
