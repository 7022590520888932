// Lays out a settings page as the host's settings window shows it: a title tab, then the widgets in
// rows. Pure: page, cvar values and text metrics in, boxes out; drawing is settings_picture.h.
// - Code 7 puts the next widget on the row of the one before; empty lines add a little space.
// - A section from code 10 to its code 11 is laid out only while its condition holds ("cvar": the
//   cvar is on, "!cvar": it is off); a missing cvar counts as off. Sections nest.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "trendora/host/canvas.h"
#include "trendora/host/settings_pages.h"

namespace trendora::render {

// What the window needs of a cvar: its value as a number (text that is no number reads as 0).
using CvarLookup = std::function<std::optional<double>(const std::string& name)>;

struct LayoutStyle {
    int windowWidth = 720;     // pixels; wider when a row needs it
    int padding = 12;          // around the content
    int spacingX = 8;          // between widgets on one row
    int spacingY = 4;          // between rows
    int blankLine = 8;         // added per empty line
    int framePaddingX = 8;     // inside buttons and tabs, left and right
    int framePaddingY = 3;     // inside framed widgets, above and below text
    int innerSpacing = 6;      // between a widget's frame and its caption
    float sliderShare = 0.6f;  // a slider's frame width, as a share of the content width
};

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    int Right() const { return x + w; }
    int Bottom() const { return y + h; }
    bool operator==(const Box&) const = default;
};

enum class Part { TitleTab, Button, Checkbox, IntSlider, FloatSlider, Separator, Text };

struct LaidWidget {
    Part part = Part::Text;
    Box box;                        // all of the widget, caption included
    Box frame;                      // the face: tab, button, check square or slider track (= box otherwise)
    std::string caption;            // the tab's title, a button's or control's caption, a text
    std::string cvar;               // checkbox and slider: the cvar shown
    bool missing = false;           // that cvar does not exist
    bool checked = false;           // checkbox: the cvar is on
    float fraction = 0.0f;          // slider: where the value sits between the ends, 0..1
    std::string valueText;          // slider: the value as the window writes it ("1500", "-6000.000")
    std::string lowText, highText;  // slider: its ends
    int line = 0;                   // the widget's line in the page file (0 for the tab)
};

struct SettingsLayout {
    int width = 0, height = 0;
    std::vector<LaidWidget> widgets;  // in drawing order, the tab first
};

// Evaluates a condition of code 10 ("Name" or "!Name").
bool ConditionHolds(const std::string& condition, const CvarLookup& cvars);

SettingsLayout LayoutSettingsPage(const host::SettingsPage& page, const CvarLookup& cvars,
                                  const host::TextMetrics& metrics, const LayoutStyle& style = {});

}  // namespace trendora::render
