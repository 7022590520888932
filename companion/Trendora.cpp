/*
 * Registers the graph cvars, keeps the minimum tied to the maximum while the inversion toggle is
 * on, and writes a settings page for them. Everything happens in onLoad, in a fixed order: the
 * cvars first, then the change callbacks that look them up by name, then the page. After that only
 * the callbacks run, and they read their values from the cvars each time, so the plug-in keeps no
 * state of its own.
 */
#include "Trendora.h"

#include <string>

#include "trendora/entry.h"
#include "trendora/graph_cvars.h"
#include "trendora/guard.h"
#include "trendora/settings_page.h"

TRENDORA_PLUGIN(Trendora, "Trendora", "2.0")

namespace {

using trendora::Cvar;
using trendora::GraphCvarId;
using trendora::kGraphCvars;

std::string Name(GraphCvarId id) { return std::string(Cvar(id).name); }

// Each row gives a kind, a label, a cvar name and, for sliders, the bounds. The bounds repeat
// those in companion/graph_cvars.h, and kind 5 goes with Int cvars, 4 with Float and 1 with Bool,
// so a change there needs the same change here.
constexpr std::string_view kGraphsPage[] = {
    "GRAPHS",
    "1|Render|GraphToggleRender",
    "7|",
    "1|Animate|GraphTogglePlayback",
    "",
    "",
    "8|",
    "",
    "",
    "9|POSITION / SCALE / RANGE",
    "9|ctrl + left click to input a specific value",
    "5|Position Top|Graph_Top|0|1500",
    "5|Position Left|Graph_Left|0|2000",
    "5|Width|Graph_Width|0|2000",
    "5|Height|Graph_Height|0|1500",
    "1|Lock sliders inverted|GraphToggleSliderInvert",
    "10|!GraphToggleSliderInvert",
    "4|Min Value|Graph_MinVal|-40000|40000",
    "11|",
    "4|Max Value|Graph_MaxVal|-40000|40000",
    "4|Range Shift|Graph_Adjust_Range|-40000|40000",
    "",
    "",
    "8|",
    "",
    "",
    "1|Draw vertices (line graph)|GraphToggleVertices",
    "7|",
    "1|Wrap text|Graph_Wrap_Text",
    "7|",
    "1|Text shadow|Graph_Text_Shadow",
    "5|Steps (line graph)|Graph_MaxSteps|0|1000",
    "5|Min/Max Display Precision|Graph_MinMax_Precision|0|4",
    "5|Reference line steps|Graph_Reference_Steps|-1|4",
    "4|Bar Thickness (bar graphs)|Graph_Bar_Thickness|0|1",
    "4|Opacity|Graph_Opacity|0|1",
    "4|Background Opacity|Graph_Background_Opacity|0|1",
    "4|Label Size|Graph_Label_Size|0|4",
};

}  // namespace

void Trendora::onLoad() {
    trendora::frame::Guarded(cvarManagerWrapper, "Trendora onLoad", [this] {
        for (const auto& cvar : kGraphCvars) {
            cvarManagerWrapper->registerCvar(std::string(cvar.name), std::string(cvar.defaultValue),
                                             std::string(cvar.description), true, true, cvar.lower, true, cvar.upper,
                                             true);
        }
        // The host drops these bindings when it unloads the plug-in, so they never outlive it.
        auto lock = [this](const std::string&, const CVarWrapper&) {
            // The callback runs after onLoad has returned, outside its Guarded call, so it needs
            // one of its own.
            trendora::frame::Guarded(cvarManagerWrapper, "slider inversion lock",
                                     [this] { ApplySliderInversionLock(); });
        };
        // Binding the toggle applies the lock as soon as it is switched on, without waiting for
        // the maximum to move. Graph_MinVal is not bound, so the write inside the lock does not
        // call it again.
        cvarManagerWrapper->getCvar(Name(GraphCvarId::ToggleSliderInvert)).addOnValueChanged(lock);
        cvarManagerWrapper->getCvar(Name(GraphCvarId::MaxVal)).addOnValueChanged(lock);
        trendora::frame::WriteSettingsPage(gameWrapper, cvarManagerWrapper, "Z_Trendora_Z.set", {}, kGraphsPage);
    });
}

void Trendora::ApplySliderInversionLock() {
    // With the toggle off, the minimum keeps its last value.
    if (!cvarManagerWrapper->getCvar(Name(GraphCvarId::ToggleSliderInvert)).getBoolValue()) return;
    CVarWrapper minVal = cvarManagerWrapper->getCvar(Name(GraphCvarId::MinVal));
    const CVarWrapper maxVal = cvarManagerWrapper->getCvar(Name(GraphCvarId::MaxVal));
    // A maximum of 6000 gives a minimum of -6000. Both cvars span -40000 to 40000, so the negated
    // value is within bounds.
    minVal.setValue(-maxVal.getFloatValue());
}
