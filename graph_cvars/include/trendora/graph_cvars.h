// The twenty graph cvars: the one definition of their names, defaults, descriptions, bounds and
// the type every reader reads them in. The companion registers them in this order; the graph
// library reads its settings snapshot through the same rows, by id.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace trendora {

// A compile-time table gives each cvar its text default, bounds and read type. Cvar uses the id
// itself as the array index, which works because a static_assert holds the rows to the enum's
// order. The graph library checks readAs against the type of the BMGraphs field it fills, so the
// two must change together.
enum class ReadAs { Bool, Int, Float };

// A row's place in kGraphCvars.
enum class GraphCvarId : std::size_t {
    ToggleRender,
    TogglePlayback,
    Top,
    Left,
    Width,
    Height,
    MinVal,
    MaxVal,
    AdjustRange,
    ToggleSliderInvert,
    // At 0, BMGraphs::InputData clears the line history instead of adding to it.
    MaxSteps,
    ReferenceSteps,
    MinMaxPrecision,
    BarThickness,
    Opacity,
    BackgroundOpacity,
    LabelSize,
    ToggleVertices,
    WrapText,
    TextShadow,
};

// Rows are filled by position, and the three texts share a type, so swapping two of them would
// still compile. The views own nothing; the table points them at string literals.
struct GraphCvar {
    GraphCvarId id;
    std::string_view name;
    std::string_view defaultValue;
    std::string_view description;
    float lower;
    float upper;
    ReadAs readAs;
};

// One row too many does not compile; one too few leaves a zeroed last element, whose id 0 fails
// RowsInIdOrder at index 19. A new cvar needs an id, a row, a larger size and a read in
// BMGraphs::UpdateSettings.
inline constexpr std::array<GraphCvar, 20> kGraphCvars{{
    {GraphCvarId::ToggleRender, "GraphToggleRender", "1", "Toggle graph rendering", 0, 1, ReadAs::Bool},
    {GraphCvarId::TogglePlayback, "GraphTogglePlayback", "1", "Toggle graph animation", 0, 1, ReadAs::Bool},
    {GraphCvarId::Top, "Graph_Top", "100", "Graph offset from top", 0, 1500, ReadAs::Int},
    {GraphCvarId::Left, "Graph_Left", "100", "Graph offset from left", 0, 2000, ReadAs::Int},
    {GraphCvarId::Width, "Graph_Width", "700", "Graph width", 0, 2000, ReadAs::Int},
    {GraphCvarId::Height, "Graph_Height", "350", "Graph height", 0, 1500, ReadAs::Int},
    {GraphCvarId::MinVal, "Graph_MinVal", "-6000", "Min graph value floor", -40000, 40000, ReadAs::Float},
    {GraphCvarId::MaxVal, "Graph_MaxVal", "6000", "Max graph value ceiling", -40000, 40000, ReadAs::Float},
    {GraphCvarId::AdjustRange, "Graph_Adjust_Range", "0", "Shift the graph range up or down", -40000, 40000,
     ReadAs::Float},
    {GraphCvarId::ToggleSliderInvert, "GraphToggleSliderInvert", "1", "Toggle min/max slider inversion lock", 0, 1,
     ReadAs::Bool},
    {GraphCvarId::MaxSteps, "Graph_MaxSteps", "500", "Number of steps to display in the graph", 0, 1000, ReadAs::Int},
    {GraphCvarId::ReferenceSteps, "Graph_Reference_Steps", "3", "Gap between each reference value", -1, 4, ReadAs::Int},
    {GraphCvarId::MinMaxPrecision, "Graph_MinMax_Precision", "1", "Precision of min/max display", 0, 4, ReadAs::Int},
    {GraphCvarId::BarThickness, "Graph_Bar_Thickness", "0.67", "Graph bar thickness", 0, 1, ReadAs::Float},
    {GraphCvarId::Opacity, "Graph_Opacity", "1", "Graph opacity", 0, 1, ReadAs::Float},
    {GraphCvarId::BackgroundOpacity, "Graph_Background_Opacity", "0.4", "Background opacity", 0, 1, ReadAs::Float},
    {GraphCvarId::LabelSize, "Graph_Label_Size", "2", "Size of labels", 0, 4, ReadAs::Float},
    {GraphCvarId::ToggleVertices, "GraphToggleVertices", "0", "Toggle graph vertices", 0, 1, ReadAs::Bool},
    {GraphCvarId::WrapText, "Graph_Wrap_Text", "0", "Wrap text at edge of screen", 0, 1, ReadAs::Bool},
    {GraphCvarId::TextShadow, "Graph_Text_Shadow", "1", "Draw dropshadow under text", 0, 1, ReadAs::Bool},
}};

// Each row sits at the place its id names: rows cannot be swapped or dropped unnoticed.
consteval bool RowsInIdOrder() {
    for (std::size_t i = 0; i < kGraphCvars.size(); ++i) {
        if (static_cast<std::size_t>(kGraphCvars[i].id) != i) return false;
    }
    return true;
}
static_assert(RowsInIdOrder(), "kGraphCvars rows must follow GraphCvarId");

// The index is not checked at run time, so id must be a named enumerator. The reference points
// into the table and stays valid throughout the program.
constexpr const GraphCvar& Cvar(GraphCvarId id) { return kGraphCvars[static_cast<std::size_t>(id)]; }

}  // namespace trendora
