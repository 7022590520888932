/*
 * Loads one font face and answers from it both how big text is and how a cairo context should draw
 * it. The constructor fixes the options, gets a face and keeps a scaled font at scale 1; measuring
 * reads that scaled font, while Apply puts the same face and options on a context, so measured and
 * drawn text agree. The two adapters at the end wrap a shared font in callbacks that keep it
 * alive.
 */
#include "trendora/render/font.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::render {
namespace {

// FreeType's library lives as long as the process: cairo may keep faces made from it in its caches.
FT_Library FreeType() {
    // Initialised once, on first use; a failure stays null, so every later load falls back to
    // fontconfig.
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

// Cairo tells user data apart by this key's address, so its content does not matter.
const cairo_user_data_key_t kFaceKey{};

void DoneFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// A cairo face for the font file, or null; the FreeType face goes when cairo lets go of it.
cairo_font_face_t* FaceFromFile(const char* file) {
    FT_Library library = FreeType();
    FT_Face ftFace = nullptr;
    if (!library || FT_New_Face(library, file, 0, &ftFace) != 0) return nullptr;
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    // Cairo does not own the FreeType face until the user data is attached. If either step fails,
    // DoneFace will not run, so both are released here, the cairo face first because it refers to
    // the other.
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(face, &kFaceKey, ftFace, DoneFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        FT_Done_Face(ftFace);
        return nullptr;
    }
    return face;
}

}  // namespace

std::string CleanUtf8(std::string_view text) {
    std::string clean = host::ValidUtf8(text);
    // Cairo takes text as C strings: a NUL would end it.
    for (std::size_t at = clean.find('\0'); at != std::string::npos; at = clean.find('\0', at)) {
        // One NUL byte becomes the three bytes of U+FFFD, which hold no NUL, so the search can
        // resume at the same place and still ends.
        clean.replace(at, 1, "\xEF\xBF\xBD");
    }
    return clean;
}

TextFont::TextFont() {
    options_ = cairo_font_options_create();
    cairo_font_options_set_antialias(options_, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_SLIGHT);
    // Unhinted metrics are not rounded to whole pixels, which lets widths scale linearly from the
    // size at 1.
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(options_, CAIRO_SUBPIXEL_ORDER_RGB);

    face_ = FaceFromFile(TRENDORA_FONT_FILE);
    source_ = TRENDORA_FONT_FILE;
    if (!face_) {
        face_ = cairo_toy_font_face_create("DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        source_ = "fontconfig";
    }
    cairo_matrix_t size;
    cairo_matrix_t identity;
    cairo_matrix_init_scale(&size, kPixelSize, kPixelSize);
    cairo_matrix_init_identity(&identity);
    unit_ = cairo_scaled_font_create(face_, &size, &identity, options_);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(unit_, &extents);
    ascent_ = extents.ascent;
    lineHeight_ = extents.height;
}

TextFont::~TextFont() {
    cairo_scaled_font_destroy(unit_);
    cairo_font_face_destroy(face_);
    cairo_font_options_destroy(options_);
}

double TextFont::LineAdvance(std::string_view line) const {
    if (line.empty()) return 0.0;
    const std::string text = CleanUtf8(line);
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(unit_, text.c_str(), &extents);
    return extents.x_advance;
}

Vector2F TextFont::Measure(std::string_view text) const {
    double width = 0.0;
    int lines = 0;
    text::ForEachPart(text, '\n', [&](std::string_view line) {  // every '\n' begins a line
        width = std::max(width, LineAdvance(line));
        ++lines;
    });
    return {static_cast<float>(width), static_cast<float>(lines * lineHeight_)};
}

void TextFont::Apply(cairo_t* cr, double xScale, double yScale) const {
    cairo_set_font_face(cr, face_);
    cairo_set_font_options(cr, options_);
    cairo_matrix_t size;
    cairo_matrix_init_scale(&size, kPixelSize * xScale, kPixelSize * yScale);
    // Replaces the font matrix rather than multiplying it, so repeated calls do not add up: xScale
    // 2 always gives an em 27.5 wide.
    cairo_set_font_matrix(cr, &size);
}

std::shared_ptr<const TextFont> LoadFont() { return std::make_shared<const TextFont>(); }

host::TextMetrics FontMetrics(std::shared_ptr<const TextFont> font) {
    return [font = std::move(font)](const std::string& text) { return font->Measure(text); };
}

support::SceneTextWidth SceneMeasure(std::shared_ptr<const TextFont> font) {
    return [font = std::move(font)](const std::string& text, float fontSize) {
        // Measure answers for an em of 13.75, so the width is rescaled: 55 pixels there become 110
        // at fontSize 27.5.
        return static_cast<float>(font->Measure(CleanUtf8(text)).X * fontSize / TextFont::kPixelSize);
    };
}

}  // namespace trendora::render
