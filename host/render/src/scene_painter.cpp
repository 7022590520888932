/*
 * Paints a list of scene primitives onto a Cairo context in list order, so later ones cover
 * earlier ones. With a ShapeRaster given, plain shapes go to it first, while text and gradient
 * fills fall through to Cairo. Both ways share the same checks for usable coordinates and the same
 * stroke width rule, so they skip the same shapes.
 */
#include "trendora/render/scene_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "shape_raster.h"

namespace trendora::render {
namespace {

using support::SceneColor;
using support::ScenePrimitive;

// Scene colours run from 0 to 255 and Cairo wants 0 to 1, hence the division.
void Source(cairo_t* cr, const SceneColor& c) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

// Rejects NaN and infinity, and also sizes of a million or more, which lie far outside a frame.
bool Finite(float v) { return std::isfinite(v) && std::fabs(v) < 1e6f; }

// Whether the primitive has something finite to draw.
bool Drawable(const ScenePrimitive& p) {
    // Callers read points[0] after this check, so an empty list has to fail here. One bad point
    // rejects the whole primitive.
    if (p.points.empty()) return false;
    for (const support::ScenePixel& point : p.points) {
        if (!Finite(point.x) || !Finite(point.y)) return false;
    }
    return p.kind != ScenePrimitive::Kind::Circle || (Finite(p.radius) && p.radius > 0);
}

// Keeps the width between just above 0 and 64: a width of 100 becomes 64, and 0, a negative or NaN
// becomes 1.
double StrokeWidth(const ScenePrimitive& p) {
    return Finite(p.strokeWidth) && p.strokeWidth > 0 ? std::min(p.strokeWidth, 64.0f) : 1.0;
}

// The primitive's outline as a path; false when it has nothing finite to draw.
bool Path(cairo_t* cr, const ScenePrimitive& p) {
    if (!Drawable(p)) return false;
    // Drops any earlier path. A circle's arc would otherwise be joined by a line to the last
    // point.
    cairo_new_path(cr);
    switch (p.kind) {
        case ScenePrimitive::Kind::Polygon:
        case ScenePrimitive::Kind::Polyline:
            cairo_move_to(cr, p.points[0].x, p.points[0].y);
            for (std::size_t i = 1; i < p.points.size(); ++i) cairo_line_to(cr, p.points[i].x, p.points[i].y);
            // Closing adds the edge back to the first point and a proper join there; a polyline
            // keeps two open ends.
            if (p.kind == ScenePrimitive::Kind::Polygon) cairo_close_path(cr);
            return true;
        case ScenePrimitive::Kind::Circle:
            cairo_arc(cr, p.points[0].x, p.points[0].y, p.radius, 0, 2 * std::numbers::pi);
            return true;
        case ScenePrimitive::Kind::Text:
            return false;
    }
    return false;
}

// Fills first and strokes second, so the outline lies over the edge of the fill. A polyline is
// never filled, even when it has a fill colour.
void FillAndStroke(cairo_t* cr, const ScenePrimitive& p) {
    if (!Path(cr, p)) return;
    if (p.fill && p.kind != ScenePrimitive::Kind::Polyline) {
        if (p.fillTo) {
            // The gradient runs from the highest to the lowest point: with y values 10, 40 and 25
            // it starts at 10 and ends at 40.
            float top = p.points[0].y, bottom = top;
            for (const support::ScenePixel& point : p.points) {
                top = std::min(top, point.y);
                bottom = std::max(bottom, point.y);
            }
            cairo_pattern_t* gradient = cairo_pattern_create_linear(0, top, 0, bottom);
            const auto stop = [&](double at, const SceneColor& c) {
                cairo_pattern_add_color_stop_rgba(gradient, at, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
            };
            stop(0, *p.fill);
            stop(1, *p.fillTo);
            cairo_set_source(cr, gradient);
            // Gives up only this function's reference; the context holds its own since
            // cairo_set_source.
            cairo_pattern_destroy(gradient);
        } else {
            Source(cr, *p.fill);
        }
        if (p.stroke) {
            // Keeps the path for the stroke below, which plain cairo_fill would clear.
            cairo_fill_preserve(cr);
        } else {
            cairo_fill(cr);
        }
    }
    if (p.stroke) {
        Source(cr, *p.stroke);
        cairo_set_line_width(cr, StrokeWidth(p));
        cairo_stroke(cr);
    }
    // A polyline without a stroke leaves its path unused, and this clears it.
    cairo_new_path(cr);
}

// The fill and the outline by the raster, as FillAndStroke draws them; false for what it leaves to
// Cairo (text, gradients).
bool Rasterise(ShapeRaster& raster, const ScenePrimitive& p) {
    // False means that PaintScene must draw the primitive with Cairo.
    if (p.kind == ScenePrimitive::Kind::Text || p.fillTo) return false;
    // True although nothing is drawn: the primitive counts as done, so Cairo is not asked to try
    // it again.
    if (!Drawable(p)) return true;
    const auto channels = [](const SceneColor& c) {
        return std::array<double, 4>{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    };
    const bool circle = p.kind == ScenePrimitive::Kind::Circle;
    const support::ScenePixel centre = p.points[0];
    if (p.fill && p.kind != ScenePrimitive::Kind::Polyline) {
        const auto [r, g, b, a] = channels(*p.fill);
        if (circle)
            raster.FillCircle(centre.x, centre.y, p.radius, r, g, b, a);
        else
            raster.FillPolygon(p.points, r, g, b, a);
    }
    if (p.stroke) {
        const auto [r, g, b, a] = channels(*p.stroke);
        if (circle)
            raster.StrokeCircle(centre.x, centre.y, p.radius, StrokeWidth(p), r, g, b, a);
        else
            raster.StrokePath(p.points, p.kind == ScenePrimitive::Kind::Polygon, StrokeWidth(p), r, g, b, a);
    }
    return true;
}

// Draws text with its baseline starting at the first point. It needs a fill colour, a position and
// a positive font size, else it draws nothing.
void Text(cairo_t* cr, const ScenePrimitive& p, const TextFont& font) {
    if (p.points.empty() || !p.fill || p.text.empty()) return;
    const support::ScenePixel at = p.points[0];
    if (!Finite(at.x) || !Finite(at.y) || !Finite(p.fontSize) || p.fontSize <= 0) return;
    const double scale = std::min(p.fontSize / TextFont::kPixelSize, 64.0);
    // Cleaned before measuring, so the centring below uses the very text that is shown.
    const std::string text = CleanUtf8(p.text);
    double x = at.x;
    // Measure gives the unscaled width, so it is scaled before halving: a width of 100 at scale 2
    // moves the start 100 to the left.
    if (p.centred) x -= font.Measure(text).X * scale / 2;
    font.Apply(cr, scale, scale);
    Source(cr, *p.fill);
    cairo_move_to(cr, x, at.y);
    cairo_show_text(cr, text.c_str());
    // Showing text leaves a current point behind, which is dropped here.
    cairo_new_path(cr);
}

}  // namespace

// Sets the drawing state once for the whole picture; save and restore keep these settings, and the
// fonts and colours set on the way, from the caller.
void PaintScene(cairo_t* cr, std::span<const support::ScenePrimitive> picture, const TextFont& font,
                ShapeRaster* raster) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (const ScenePrimitive& p : picture) {
        if (raster && Rasterise(*raster, p)) continue;
        // Flushes the raster before Cairo draws, so that shapes handed to it earlier stay beneath
        // this primitive.
        if (raster) raster->Flush();
        if (p.kind == ScenePrimitive::Kind::Text) {
            Text(cr, p, font);
        } else {
            FillAndStroke(cr, p);
        }
    }
    cairo_restore(cr);
}

}  // namespace trendora::render
