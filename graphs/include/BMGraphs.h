/// @file
/// BMGraphs: live graphs drawn immediate-mode on the host canvas. An owner creates one object,
/// starts a graph with BMGraphs::BeginRender and pushes samples; the host calls BMGraphs::Render
/// once per frame.
/// - The graph reads its settings from the companion plug-in's twenty cvars by name, once per
///   frame; constructing an object asks the host to load the companion (`Trendora`).
/// - Samples find their series by exact name: the first GraphLabel with that name colours them.
/// - All calls come on the host's game thread; nothing here takes a lock or starts a thread.
/// - Where a mapping divides by zero (maxSteps 1, a range whose ends are equal, hi 0) the element
///   that needs it is not drawn; the rest of the frame is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pluginsdk/canvas.h"
#include "pluginsdk/cvar.h"
#include "pluginsdk/game.h"
#include "pluginsdk/types.h"

/// The graph kind. Any other value (0 included) draws the frame without a body.
enum EGraphType : int {
    Line = 1,      ///< a scrolling line per series over the last `Graph_MaxSteps` rows
    Bar = 2,       ///< one horizontal bar per value
    Multibar = 3,  ///< groups of bars, one bar per series in each group
    Splitbar = 4,  ///< two bars per entry, left and right of a centre line
};

/// One named sample: a value of the series whose GraphLabel has this name.
struct GraphValue {
    std::string name;    ///< the series, matched byte for byte (case counts)
    float value = 0.0f;  ///< in the units of the graphed values (the range `Graph_MinVal` to `Graph_MaxVal`)
};

/// One series of a graph: its name in the legend and its colour.
struct GraphLabel {
    std::string name;   ///< the series' name; samples of this exact name take its colour
    LinearColor color;  ///< red, green, blue and alpha, each 0..255; the alpha is scaled by `Graph_Opacity`
};

/// One group of a multibar graph: a caption and one value per series.
struct BarGroup {
    std::string name;                ///< the group's caption, drawn left of its bars
    std::vector<GraphValue> values;  ///< the group's bars, one per series, in drawing order
};

/// One entry of a splitbar graph: two values compared from the centre line.
struct SplitValue {
    std::string name;         ///< the series; its label colours both bars
    float leftValue = 0.0f;   ///< drawn leftwards from the centre line
    float rightValue = 0.0f;  ///< drawn rightwards from the centre line
};

/// What a graph is: its kind, title, series and captions. Copied whole by BMGraphs::BeginRender.
struct GraphInfo {
    EGraphType type = static_cast<EGraphType>(0);  ///< the graph kind; 0 (the default) draws no body
    std::string title;                             ///< drawn centred above the graph
    std::vector<GraphLabel> labels;                ///< the series, in legend order
    std::vector<std::string> groupNames;           ///< travels with the description; drawing uses BarGroup::name
    std::string leftCaption;                       ///< splitbar: over the left half
    std::string rightCaption;                      ///< splitbar: over the right half
};

/// A live graph: samples pushed in by its owner, drawn by the host once per frame.
/// - Hold it through a `std::shared_ptr` for as long as the plug-in runs; it shares ownership of
///   the two host wrappers it is given.
/// - The drawable that BeginRender registers refers to the object without owning it: call
///   EndRender before the object goes. Destruction unregisters nothing.
/// - Every member is called on the host's game thread.
class BMGraphs {
public:
    /// Keeps both wrappers and sends the host "plugin load trendora; sleep 10; cl_settings_refreshplugins",
    /// so that the companion registers the cvars the graph reads. It waits for neither; until the
    /// cvars exist, every check logs " is a null cvar" lines and nothing is stored or drawn.
    /// @param cvarManager the owning plug-in's console: cvars read by name, lines logged, the command sent
    /// @param game the owning plug-in's game: the drawable registered and unregistered
    BMGraphs(std::shared_ptr<CVarManagerWrapper> cvarManager, std::shared_ptr<GameWrapper> game);

    /// Starts a graph: ends what ran (EndRender), copies the description into graphInfo and
    /// registers Render as a drawable, called once per frame from then on.
    /// - The drawable refers to this object without owning it: call EndRender before destroying it.
    /// - What Render throws in the drawable is caught and logged ("BMGraphs Render failed: ...").
    void BeginRender(const GraphInfo& info);
    /// Stops drawing: unregisters every drawable of the owning plug-in (not only this object's) and
    /// forgets all samples; graphInfo and the settings snapshot stay.
    void EndRender();
    /// Draws one frame on the canvas: refreshes the settings snapshot (UpdateSettings), then the
    /// title, background, scale, the body of graphInfo.type and an outline. Draws nothing when a
    /// cvar is missing or `GraphToggleRender` is off. Called by the host through the drawable.
    void Render(CanvasWrapper canvas);

    /// Appends a row to lineHistory (the line graph), then drops the oldest rows until at most
    /// maxSteps are kept. Does nothing while IsAnimating answers false.
    /// @param row one value per series, matched to labels by name; copied
    void InputData(const std::vector<GraphValue>& row);
    /// Replaces barValues (the bar graph) with a copy. Does nothing while IsAnimating answers false.
    void InputBarData(const std::vector<GraphValue>& values);
    /// Replaces multibarGroups (the multibar graph) with a copy. Does nothing while IsAnimating
    /// answers false.
    void InputMultibarData(const std::vector<BarGroup>& groups);
    /// Replaces splitbarValues (the splitbar graph) with a copy. Does nothing while IsAnimating
    /// answers false.
    void InputSplitbarData(const std::vector<SplitValue>& values);

    /// Whether samples are taken: true while `GraphTogglePlayback` exists and is on (its value is
    /// kept in togglePlayback). While it is missing, each call logs "GraphTogglePlayback is a null cvar".
    bool IsAnimating();
    /// True when every named cvar exists; logs "NAME is a null cvar" for each one that does not,
    /// in list order, on every call.
    bool CheckCvars(const std::vector<std::string>& names);
    /// Copies the twenty cvars into the settings snapshot and derives the range (minVal, maxVal:
    /// symmetric about zero while `GraphToggleSliderInvert` is on, shifted down by adjustRange,
    /// lower end first). False, with nothing changed, when one of the cvars is missing.
    bool UpdateSettings();

    /// Fixed-point text with exactly `precision` digits after the point ("6000.0", "-0.5", "3000"),
    /// as the scale labels show values; a negative precision gives six digits.
    static std::string FormatValue(float value, int precision);

    std::shared_ptr<CVarManagerWrapper> cvarManagerWrapper;  ///< the console, shared with the owner
    std::shared_ptr<GameWrapper> gameWrapper;                ///< the game, shared with the owner
    GraphInfo graphInfo;                                     ///< the description of the graph drawn, set by BeginRender
    std::vector<std::vector<GraphValue>> lineHistory;        ///< line graph rows, oldest first
    std::vector<GraphValue> barValues;                       ///< bar graph values
    std::vector<BarGroup> multibarGroups;                    ///< multibar graph groups
    std::vector<SplitValue> splitbarValues;                  ///< splitbar graph entries

    /// @name Settings snapshot
    /// Refreshed from the cvars at the start of every frame (UpdateSettings); drawing reads only
    /// these. Until the first frame they hold the values below, not the cvars' defaults.
    /// @{
    int top = 0;                      ///< px from the screen's top edge to the graph area, `Graph_Top`
    int left = 0;                     ///< px from the screen's left edge to the graph area, `Graph_Left`
    int width = 0;                    ///< px, the graph area's width, `Graph_Width`
    int height = 0;                   ///< px, the graph area's height, `Graph_Height`
    int maxSteps = 0;                 ///< rows kept by the line history, `Graph_MaxSteps`
    int minMaxPrecision = 2;          ///< digits of the end labels, `Graph_MinMax_Precision`
    int referenceSteps = 0;           ///< reference lines every 10^n, `Graph_Reference_Steps`
    float barThickness = 0.67f;       ///< 0..1 share of its row a bar fills, `Graph_Bar_Thickness`
    float minVal = 0.0f;              ///< lower end of the derived range, in the values' units
    float maxVal = 0.0f;              ///< upper end of the derived range, in the values' units
    float adjustRange = 0.0f;         ///< shift of the range, in the values' units, `Graph_Adjust_Range`
    float opacity = 1.0f;             ///< 0..1, `Graph_Opacity`
    float backgroundOpacity = 0.4f;   ///< 0..1, `Graph_Background_Opacity`
    float labelSize = 1.0f;           ///< text scale, `Graph_Label_Size`
    bool toggleVertices = false;      ///< marks at the line graph's points, `GraphToggleVertices`
    bool toggleSliderInvert = false;  ///< the range symmetric about zero, `GraphToggleSliderInvert`
    bool wrapText = false;            ///< `Graph_Wrap_Text`
    bool textShadow = false;          ///< `Graph_Text_Shadow`
    bool toggleRender = true;         ///< drawing on, `GraphToggleRender`
    bool togglePlayback = true;       ///< samples taken, `GraphTogglePlayback`
    /// @}

private:
    void RenderReferenceLines(CanvasWrapper canvas);
    void RenderLineGraph(CanvasWrapper canvas);
    void RenderBarGraph(CanvasWrapper canvas);
    void RenderMultibarGraph(CanvasWrapper canvas);
    void RenderSplitbarGraph(CanvasWrapper canvas);
};
