/*
 * Turns a settings page into boxes with captions, values and states, ready to be drawn, without
 * drawing anything itself. LayoutSettingsPage walks the page's rows in order, skips those in
 * sections whose condition fails, and asks Flow for the place of each widget shown. Cvar values
 * and text sizes come in through the two functions passed by the caller. The page's final width
 * and height are known only after the last row.
 */
#include "trendora/render/settings_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "trendora/host/cvars.h"
#include "trendora/host/numbers.h"
#include "trendora/text_tools.h"

namespace trendora::render {
namespace {

using host::Widget;

// Measured text in whole pixels, rounded up so text never spills out of its box.
struct TextSize {
    int w = 0, h = 0;
};

// An int cannot hold every measured size, so the conversion saturates instead of overflowing. A
// width of 40.2 becomes 41.
TextSize Measure(const host::TextMetrics& metrics, const std::string& text) {
    const Vector2F size = metrics(text);
    return {host::SaturatingInt(std::ceil(size.X)), host::SaturatingInt(std::ceil(size.Y))};
}

std::string FloatText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Rows fill from the top; a widget after code 7 joins the current row.
class Flow {
public:
    // Keeps a reference to the style, which must outlive the Flow.
    Flow(const LayoutStyle& style, int top) : style_(style), nextY_(top) {}

    // Gives a widget its box and advances the row. frameHeight is the height of the widget's
    // frame, or 0 for one without. Beside a frame of 24, a text of height 16 moves down (24 - 16)
    // / 2 = 4.
    Box Place(int w, int h, int frameHeight) {
        Box box{style_.padding, nextY_, w, h};
        if (sameRow_ && inRow_) {
            box.x = lastRight_ + style_.spacingX;
            box.y = rowTop_;
            // Text beside a framed widget lines up with the text inside the frame.
            if (h < rowFrame_) box.y += (rowFrame_ - h) / 2;
        } else {
            // Closing the old row first moves nextY_ below its tallest widget, and the new row
            // starts there.
            EndRow();
            box.y = nextY_;
            inRow_ = true;
            rowTop_ = rowBottom_ = nextY_;
            rowFrame_ = 0;
        }
        rowBottom_ = std::max(rowBottom_, box.Bottom());
        rowFrame_ = std::max(rowFrame_, frameHeight);
        lastRight_ = box.Right();
        widest_ = std::max(widest_, box.Right());
        // The request to share a row holds for one widget only; the next starts a new row unless
        // asked again.
        sameRow_ = false;
        return box;
    }
    // Without an open row, as at the top of the page or after Space, there is nothing to join and
    // the request is dropped.
    void SameRow() { sameRow_ = inRow_; }
    // Ends the row, adds the gap and cancels a pending same-row request. Space(0) therefore just
    // forces a new row.
    void Space(int pixels) {
        EndRow();
        nextY_ += pixels;
        sameRow_ = false;
    }
    // EndRow adds spacing for a row that might follow, and this takes it off again. Not const,
    // because it closes the open row.
    int Bottom() {
        EndRow();
        return nextY_ - style_.spacingY;
    }
    int Widest() const { return widest_; }

private:
    // A row from 50 to 70 with spacing 4 puts the next one at 74. Calling it again without an open
    // row changes nothing.
    void EndRow() {
        if (!inRow_) return;
        nextY_ = rowBottom_ + style_.spacingY;
        inRow_ = false;
    }

    const LayoutStyle& style_;
    int nextY_;
    bool inRow_ = false;
    bool sameRow_ = false;
    int rowTop_ = 0, rowBottom_ = 0, rowFrame_ = 0, lastRight_ = 0, widest_ = 0;
};

}  // namespace

// A leading ! turns the test round. A missing cvar counts as off, so "!name" holds when name does
// not exist.
bool ConditionHolds(const std::string& condition, const CvarLookup& cvars) {
    const bool negated = !condition.empty() && condition[0] == '!';
    const std::optional<double> value = cvars(negated ? condition.substr(1) : condition);
    const bool on = value && *value != 0.0;
    return negated ? !on : on;
}

SettingsLayout LayoutSettingsPage(const host::SettingsPage& page, const CvarLookup& cvars,
                                  const host::TextMetrics& metrics, const LayoutStyle& style) {
    SettingsLayout layout;
    // The height of an empty text stands for one line, so the metrics must give a height even for
    // no characters.
    const int lineHeight = Measure(metrics, "").h;
    // Shared by buttons, checkboxes and sliders, so they line up in a row: a line of 16 with
    // padding 4 gives 24.
    const int frameHeight = lineHeight + 2 * style.framePaddingY;
    const int contentWidth = style.windowWidth - 2 * style.padding;

    // [SECTION] Title tab
    LaidWidget tab;
    tab.part = Part::TitleTab;
    tab.caption = page.title;
    tab.box = tab.frame = {style.padding, style.padding, Measure(metrics, page.title).w + 2 * style.framePaddingX,
                           frameHeight};
    layout.widgets.push_back(tab);

    // [SECTION] Widgets
    Flow flow(style, tab.box.Bottom() + 2 * style.padding);
    // Works as a stack, with one entry for each open section; the last entry decides for the rows
    // that follow.
    std::vector<bool> sections;  // whether each open section shows
    const auto showing = [&] { return sections.empty() || sections.back(); };
    for (const Widget& widget : page.widgets) {
        if (widget.code == host::kIfBegin) {
            // A section inside a hidden one stays hidden whatever its own condition says, and that
            // condition is not even looked up. The entry is pushed all the same, so that its end
            // mark removes the right one.
            sections.push_back(showing() && ConditionHolds(widget.fields.at(0), cvars));
            continue;
        }
        if (widget.code == host::kIfEnd) {
            // An end mark without an open section is ignored.
            if (!sections.empty()) sections.pop_back();
            continue;
        }
        // Hidden rows take no space, and their blank lines and same-row marks have no effect
        // either.
        if (!showing()) continue;
        LaidWidget laid;
        laid.line = widget.line;
        switch (widget.code) {
            case host::kBlankLine:
                flow.Space(style.blankLine);
                continue;
            case host::kSameRow:
                flow.SameRow();
                continue;
            case host::kButton: {
                laid.part = Part::Button;
                laid.caption = widget.fields.at(0);
                laid.box = laid.frame =
                    flow.Place(Measure(metrics, laid.caption).w + 2 * style.framePaddingX, frameHeight, frameHeight);
                break;
            }
            case host::kCheckbox: {
                laid.part = Part::Checkbox;
                laid.caption = widget.fields.at(0);
                laid.cvar = widget.fields.at(1);
                const std::optional<double> value = cvars(laid.cvar);
                // A missing cvar still gets its box but is marked, so the drawing can show it
                // differently.
                laid.missing = !value;
                laid.checked = value && *value != 0.0;
                // The box covers the square, the gap and the caption; the frame below is only the
                // square at its left end.
                const int width = frameHeight + style.innerSpacing + Measure(metrics, laid.caption).w;
                laid.box = flow.Place(width, frameHeight, frameHeight);
                laid.frame = {laid.box.x, laid.box.y, frameHeight, frameHeight};
                break;
            }
            case host::kIntSlider:
            case host::kFloatSlider: {
                const bool whole = widget.code == host::kIntSlider;
                laid.part = whole ? Part::IntSlider : Part::FloatSlider;
                laid.caption = widget.fields.at(0);
                laid.cvar = widget.fields.at(1);
                laid.lowText = widget.fields.at(2);
                laid.highText = widget.fields.at(3);
                const std::optional<double> value = cvars(laid.cvar);
                laid.missing = !value;
                const int wholeValue = host::SaturatingInt(value.value_or(0.0));
                // An int slider places its grab by the same whole number that it prints.
                const double shown = whole ? wholeValue : value.value_or(0.0);
                laid.valueText = laid.missing ? "no cvar" : whole ? std::to_string(wholeValue) : FloatText(shown);
                // The page reader keeps slider rows only when both ends are whole numbers.
                const double low = text::ParseWhole<int>(laid.lowText).value_or(0);
                const double high = text::ParseWhole<int>(laid.highText).value_or(0);
                // Position of the grab from 0 to 1: a value of 4 in 0 to 10 gives 0.4. A value of
                // 15 stops at 1.0, though valueText still says 15. Equal ends give 0 instead of
                // dividing by zero.
                laid.fraction =
                    high == low ? 0.0f : static_cast<float>(std::clamp((shown - low) / (high - low), 0.0, 1.0));
                // The track takes a share of the content width and the caption comes after it, so
                // a long caption can make the box wider than the content.
                const int track = host::SaturatingInt(static_cast<double>(contentWidth) * style.sliderShare);
                laid.box =
                    flow.Place(track + style.innerSpacing + Measure(metrics, laid.caption).w, frameHeight, frameHeight);
                laid.frame = {laid.box.x, laid.box.y, track, frameHeight};
                break;
            }
            case host::kSeparator: {
                laid.part = Part::Separator;
                // Ends the current row first, so the line gets a row of its own even after a
                // same-row mark.
                flow.Space(0);
                laid.box = laid.frame = flow.Place(contentWidth, 1, 0);
                break;
            }
            case host::kText: {
                laid.part = Part::Text;
                laid.caption = widget.fields.at(0);
                const TextSize size = Measure(metrics, laid.caption);
                // An empty text has no width but keeps its height, so it still takes up a line.
                // The frame height of 0 keeps it from counting as a framed widget.
                laid.box = laid.frame = flow.Place(laid.caption.empty() ? 0 : size.w, size.h, 0);
                break;
            }
            default:
                continue;  // a code the window does not know shows nothing
        }
        layout.widgets.push_back(std::move(laid));
    }
    // Grows the page past the window width when a row or the title needs it: with a window of 600
    // and padding 8, a widget ending at 640 gives 648.
    layout.width = std::max({style.windowWidth, flow.Widest() + style.padding, tab.box.Right() + style.padding});
    // On a page without visible rows the flow may end above the tab's bottom edge, so the larger
    // of the two counts.
    layout.height = std::max(flow.Bottom(), tab.box.Bottom()) + style.padding;
    return layout;
}

}  // namespace trendora::render
