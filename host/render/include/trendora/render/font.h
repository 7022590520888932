// The one font the development host draws and measures text with: DejaVu Sans, loaded from its
// file, at a size where scale 1 reads like a game's small UI text (a line is 16 pixels high).
// - Font options are fixed (grey antialiasing, slight hinting, unhinted metrics), so sizes and
//   pictures are the same on every run, and a size at scale s is exactly s times the size at 1.
// - Text is UTF-8; bytes that are not are drawn and measured as "?". "\n" starts a new line.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>

#include "trendora/host/canvas.h"
#include "trendora/support/scene_picture.h"

namespace trendora::render {

class TextFont {
public:
    static constexpr double kPixelSize = 13.75;  // em size in pixels at scale 1

    // Loads the font file the build names; when it cannot be read, fontconfig's "DejaVu Sans".
    TextFont();
    ~TextFont();
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    // Width (widest line's advance) and height (lines x line height) at scale 1.
    Vector2F Measure(std::string_view text) const;
    double Ascent() const { return ascent_; }              // pixels above the baseline at scale 1
    double LineHeight() const { return lineHeight_; }      // pixels from one line to the next at scale 1
    const std::string& Source() const { return source_; }  // the file read, or "fontconfig"

    cairo_font_face_t* Face() const { return face_; }
    const cairo_font_options_t* Options() const { return options_; }
    // Sets face, size (kPixelSize times the scales) and options on a context.
    void Apply(cairo_t* cr, double xScale, double yScale) const;

private:
    double LineAdvance(std::string_view line) const;

    cairo_font_face_t* face_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
    cairo_scaled_font_t* unit_ = nullptr;  // the face at scale 1, for measuring
    double ascent_ = 0;
    double lineHeight_ = 0;
    std::string source_;
};

// The font loaded anew. A program loads it once and hands it to every part that draws or measures
// text (the host's answers to the plug-ins, the pictures, the live view), so all measure alike; a
// font is safe to share between threads (cairo locks its faces).
std::shared_ptr<const TextFont> LoadFont();

// Measuring with the font: the host answers the plug-ins with it while pictures are drawn.
host::TextMetrics FontMetrics(std::shared_ptr<const TextFont> font);

// Measuring with the font, for the scene's clock box (em sizes in pixels, as the scene gives them).
support::SceneTextWidth SceneMeasure(std::shared_ptr<const TextFont> font);

// Text as the pictures draw it: host::ValidUtf8 (U+FFFD for what is not UTF-8, as recordings and
// the live view show it), and U+FFFD for every NUL too.
std::string CleanUtf8(std::string_view text);

}  // namespace trendora::render
