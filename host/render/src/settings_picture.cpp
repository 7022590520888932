/*
 * Draws each settings page the host has read and saves it as a PNG file. WriteSettingsPictures
 * looks up the current cvar values, has the page laid out, draws the layout into a host canvas,
 * paints that canvas's frame into an image and writes it out. The layout and both drawing steps
 * use the same font, which keeps text within the boxes measured for it. A page that fails is
 * reported and the rest go on.
 */
#include "trendora/render/settings_picture.h"

#include <cmath>

#include "trendora/host/cvars.h"
#include "trendora/host/numbers.h"
#include "trendora/render/image_files.h"
#include "trendora/render/replay.h"

namespace trendora::render {
namespace {

// The window's colours, a dark theme in the manner of the host's own.
constexpr LinearColor kTabBar{32, 34, 42, 255};
constexpr LinearColor kAccent{51, 105, 173, 255};
constexpr LinearColor kText{235, 235, 240, 255};
constexpr LinearColor kDimText{150, 152, 165, 255};
constexpr LinearColor kFrame{41, 74, 122, 200};
constexpr LinearColor kButton{66, 150, 250, 102};
constexpr LinearColor kButtonEdge{66, 150, 250, 170};
constexpr LinearColor kCheck{66, 150, 250, 255};
constexpr LinearColor kGrab{61, 133, 224, 255};
constexpr LinearColor kSeparator{110, 110, 128, 128};
constexpr LinearColor kMissing{210, 70, 70, 255};
// Width of a slider's grab in pixels; DrawSlider also takes it off the track to find how far the
// grab can move.
constexpr int kGrabWidth = 12;
// Gap between the end of a slider's frame and the low or high text beside it.
constexpr int kEndInset = 5;

struct Size {
    int w = 0, h = 0;
};

// Measures at scale 1, the scale that Write draws with, and rounds up like the layout does.
Size MeasureText(host::Canvas& canvas, const std::string& text) {
    const Vector2F size = canvas.GetStringSize(text, 1.0f, 1.0f);
    return {host::SaturatingInt(std::ceil(size.X)), host::SaturatingInt(std::ceil(size.Y))};
}

// Colour and position are state of the canvas, so both are set before the box is drawn.
void Fill(host::Canvas& canvas, LinearColor color, const Box& box) {
    canvas.SetColor(color);
    canvas.SetPosition({box.x, box.y});
    canvas.FillBox({box.w, box.h});
}

void Outline(host::Canvas& canvas, LinearColor color, const Box& box) {
    canvas.SetColor(color);
    canvas.SetPosition({box.x, box.y});
    canvas.DrawBox({box.w, box.h});
}

void Write(host::Canvas& canvas, LinearColor color, int x, int y, const std::string& text, bool shadow = false) {
    canvas.SetColor(color);
    canvas.SetPosition({x, y});
    // Only the longer DrawString can add a shadow; its last argument keeps wrapping off.
    if (shadow)
        canvas.DrawString(text, 1.0f, 1.0f, true, false);
    else
        canvas.DrawString(text);
}

// Text centred on a box (both ways); a shadow keeps it readable over a slider's grab.
void WriteCentred(host::Canvas& canvas, LinearColor color, const Box& box, const std::string& text,
                  bool shadow = false) {
    const Size size = MeasureText(canvas, text);
    // Half the spare room goes on each side: a text 40 wide in a box of 100 starts 30 in. A text
    // larger than its box sticks out on both sides.
    Write(canvas, color, box.x + (box.w - size.w) / 2, box.y + (box.h - size.h) / 2, text, shadow);
}

// A caption at the right end of the widget's box, centred on its height.
void WriteCaption(host::Canvas& canvas, const LaidWidget& widget) {
    const Size size = MeasureText(canvas, widget.caption);
    // Aligning to the right edge works because the layout ends the box with the caption's width.
    // For a box at 8 with a track of 300, a gap of 6 and a caption of 80, the right edge is 394
    // and the caption starts at 314, just after the gap.
    Write(canvas, widget.missing ? kDimText : kText, widget.box.Right() - size.w,
          widget.box.y + (widget.box.h - size.h) / 2, widget.caption);
}

void DrawCheckbox(host::Canvas& canvas, const LaidWidget& widget) {
    const Box& f = widget.frame;
    Fill(canvas, kFrame, f);
    if (widget.missing) Outline(canvas, kMissing, f);
    if (widget.checked) {
        canvas.SetColor(kCheck);
        // The tick is two lines through three points set as parts of the frame, so it grows with
        // it. In a frame of 20 by 20 at 0, 0 they are (4, 10), (8, 15) and (16, 5).
        const Vector2 left{f.x + f.w / 5, f.y + f.h / 2}, bottom{f.x + f.w * 2 / 5, f.y + f.h * 3 / 4},
            right{f.x + f.w * 4 / 5, f.y + f.h / 4};
        canvas.DrawLine(left, bottom, 2.0f);
        canvas.DrawLine(bottom, right, 2.0f);
    }
    WriteCaption(canvas, widget);
}

void DrawSlider(host::Canvas& canvas, const LaidWidget& widget) {
    const Box& f = widget.frame;
    Fill(canvas, kFrame, f);
    if (widget.missing) Outline(canvas, kMissing, f);
    // The room the grab can move in, with 2 pixels left free at each end.
    const int travel = f.w - 4 - kGrabWidth;
    // For a frame of 300 at x 0, travel is 284. A fraction of 0.5 puts the grab at 2 + 142 = 144
    // and so its middle at 150; a fraction of 1 puts it at 286 and it ends at 298.
    const int grabX = f.x + 2 + host::SaturatingInt(static_cast<double>(widget.fraction) * travel);
    Fill(canvas, kGrab, {grabX, f.y + 2, kGrabWidth, f.h - 4});
    // The texts come after the grab so that it cannot cover them.
    const Size low = MeasureText(canvas, widget.lowText), high = MeasureText(canvas, widget.highText);
    Write(canvas, kDimText, f.x + kEndInset, f.y + (f.h - low.h) / 2, widget.lowText);
    Write(canvas, kDimText, f.Right() - kEndInset - high.w, f.y + (f.h - high.h) / 2, widget.highText);
    WriteCentred(canvas, kText, f, widget.valueText, true);
    WriteCaption(canvas, widget);
}

}  // namespace

// The returned function keeps a reference to cvars and must not outlive it. It reads the value at
// each call, and a name that is not found gives nullopt, which the layout marks as missing.
CvarLookup HostCvars(const host::HostCvars& cvars) {
    return [&cvars](const std::string& name) -> std::optional<double> {
        const auto cvar = cvars.Find(name);
        if (!cvar) return std::nullopt;
        return cvar->Number();
    };
}

// Paints widgets in layout order. The title tab comes first there, so its full-width bar lies
// beneath whatever follows.
void DrawSettingsLayout(host::Canvas& canvas, const SettingsLayout& layout) {
    for (const LaidWidget& widget : layout.widgets) {
        switch (widget.part) {
            case Part::TitleTab:
                // The bar reaches across the whole page from the top to the tab's lower edge, with
                // a 2 pixel line under it; the tab itself is filled last, on top of the bar.
                Fill(canvas, kTabBar, {0, 0, layout.width, widget.frame.Bottom()});
                Fill(canvas, kAccent, {0, widget.frame.Bottom(), layout.width, 2});
                Fill(canvas, kAccent, widget.frame);
                WriteCentred(canvas, kText, widget.frame, widget.caption);
                break;
            case Part::Button:
                Fill(canvas, kButton, widget.frame);
                Outline(canvas, kButtonEdge, widget.frame);
                WriteCentred(canvas, kText, widget.frame, widget.caption);
                break;
            case Part::Checkbox:
                DrawCheckbox(canvas, widget);
                break;
            case Part::IntSlider:
            case Part::FloatSlider:
                DrawSlider(canvas, widget);
                break;
            case Part::Separator:
                Fill(canvas, kSeparator, widget.box);
                break;
            case Part::Text:
                Write(canvas, kText, widget.box.x, widget.box.y, widget.caption);
                break;
        }
    }
}

// Uses the page's file name without folder and extension: "pages/video.txt" gives
// "settings-video.png". Pages need different stems to get different pictures.
std::string SettingsPictureName(const host::SettingsPage& page) {
    return "settings-" + std::filesystem::path(page.file).stem().string() + ".png";
}

host::Report WriteSettingsPictures(const host::HostCvars& cvars, const std::filesystem::path& folder,
                                   std::shared_ptr<const TextFont> font) {
    host::Report report;
    // Without the folder no picture could be written, so this failure ends the work before any
    // page is laid out.
    if (host::Result<> made = MakeFolder(folder); !made) {
        report.Add(made);
        return report;
    }
    const CvarLookup lookup = HostCvars(cvars);
    for (const host::SettingsPage& page : cvars.SettingsPages()) {
        // The layout comes first because it decides the size of both the canvas and the image
        // below.
        const SettingsLayout layout = LayoutSettingsPage(page, lookup, FontMetrics(font));
        host::Canvas canvas(FontMetrics(font), layout.width, layout.height);
        canvas.BeginFrame(0);
        DrawSettingsLayout(canvas, layout);
        FrameImage picture(layout.width, layout.height, font, Backdrop::Window);
        // The canvas has only gathered the drawing calls for its frame; this turns them into
        // pixels, so it has to follow DrawSettingsLayout.
        picture.Paint(canvas.Current());
        const std::filesystem::path file = folder / SettingsPictureName(page);
        if (host::Result<> written = WritePng(picture.Surface(), file); !written) {
            report.Add(written);
        } else {
            report.written.push_back(file.string());
        }
    }
    return report;
}

}  // namespace trendora::render
