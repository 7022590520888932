// The twenty graph cvars: the one definition of their names, defaults, descriptions, bounds and
// the type every reader reads them in. Registered by the companion in this order.
#pragma once

#include <array>
#include <string_view>

namespace trendora::companion {

// Tells a reader which type to convert the cvar's value to; registration itself takes text and
// float bounds.
enum class ReadAs { Bool, Int, Float };

// The text fields are views that own nothing. The table below fills them from string literals,
// which last for the whole run; a row built from a temporary string would dangle.
struct GraphCvar {
    std::string_view name;
    std::string_view defaultValue;
    std::string_view description;
    // Bounds are inclusive and held as float for Int and Bool cvars too; whole numbers of this
    // size are exact in a float.
    float lower;
    float upper;
    ReadAs readAs;
};

// The size is fixed at twenty: an extra row does not compile, but a missing one leaves a last
// entry with an empty name and zero bounds, so change the count with the rows. The defaults of
// Graph_MinVal and Graph_MaxVal, -6000 and 6000, already mirror each other, as the inversion
// toggle starts at 1.
inline constexpr std::array<GraphCvar, 20> kGraphCvars{{
    {"GraphToggleRender", "1", "Toggle graph rendering", 0, 1, ReadAs::Bool},
    {"GraphTogglePlayback", "1", "Toggle graph animation", 0, 1, ReadAs::Bool},
    {"Graph_Top", "100", "Graph offset from top", 0, 1500, ReadAs::Int},
    {"Graph_Left", "100", "Graph offset from left", 0, 2000, ReadAs::Int},
    {"Graph_Width", "700", "Graph width", 0, 2000, ReadAs::Int},
    {"Graph_Height", "350", "Graph height", 0, 1500, ReadAs::Int},
    {"Graph_MinVal", "-6000", "Min graph value floor", -40000, 40000, ReadAs::Float},
    {"Graph_MaxVal", "6000", "Max graph value ceiling", -40000, 40000, ReadAs::Float},
    {"Graph_Adjust_Range", "0", "Shift the graph range up or down", -40000, 40000, ReadAs::Float},
    {"GraphToggleSliderInvert", "1", "Toggle min/max slider inversion lock", 0, 1, ReadAs::Bool},
    {"Graph_MaxSteps", "500", "Number of steps to display in the graph", 0, 1000, ReadAs::Int},
    {"Graph_Reference_Steps", "3", "Gap between each reference value", -1, 4, ReadAs::Int},
    {"Graph_MinMax_Precision", "1", "Precision of min/max display", 0, 4, ReadAs::Int},
    {"Graph_Bar_Thickness", "0.67", "Graph bar thickness", 0, 1, ReadAs::Float},
    {"Graph_Opacity", "1", "Graph opacity", 0, 1, ReadAs::Float},
    {"Graph_Background_Opacity", "0.4", "Background opacity", 0, 1, ReadAs::Float},
    {"Graph_Label_Size", "2", "Size of labels", 0, 4, ReadAs::Float},
    {"GraphToggleVertices", "0", "Toggle graph vertices", 0, 1, ReadAs::Bool},
    {"Graph_Wrap_Text", "0", "Wrap text at edge of screen", 0, 1, ReadAs::Bool},
    {"Graph_Text_Shadow", "1", "Draw dropshadow under text", 0, 1, ReadAs::Bool},
}};

}  // namespace trendora::companion
