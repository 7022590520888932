/*
 * Draws antialiased straight lines with AGG directly into the pixel memory of a Cairo image
 * surface. Draw fills each line as a four-cornered polygon, within the box last set by Clip. The
 * drew flag marks the handover between the two libraries: the first Draw flushes Cairo, and Flush
 * then tells Cairo that the pixels changed, so call Flush before Cairo uses the surface again.
 */
#include "line_raster.h"

#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>

#include <bit>
#include <cmath>
#include <optional>

namespace trendora::render {

// Cairo keeps a pixel as one native 32-bit word, alpha in the top byte: B, G, R, A in memory here.
static_assert(std::endian::native == std::endian::little, "pixels are written in little-endian byte order");
using PixelFormat = agg::pixfmt_bgra32_pre;

// Declaration order matters: pixels is built on buffer, and target on pixels. The surface is
// borrowed without taking a reference, so it must outlive this object.
struct LineRaster::Agg {
    cairo_surface_t* surface = nullptr;
    bool drew = false;  // since the last Flush
    agg::rendering_buffer buffer;
    PixelFormat pixels{buffer};
    agg::renderer_base<PixelFormat> target{pixels};
    agg::rasterizer_scanline_aa<> rasterizer;
    agg::scanline_p8 scanline;
};

LineRaster::LineRaster(cairo_surface_t* surface) : agg_(std::make_unique<Agg>()) {
    agg_->surface = surface;
    agg_->buffer.attach(
        cairo_image_surface_get_data(surface), static_cast<unsigned>(cairo_image_surface_get_width(surface)),
        static_cast<unsigned>(cairo_image_surface_get_height(surface)), cairo_image_surface_get_stride(surface));
    agg_->pixels.attach(agg_->buffer);
    // Attaching again also resets the clip box to the real image size; target was constructed over
    // an empty buffer.
    agg_->target.attach(agg_->pixels);
}

LineRaster::~LineRaster() = default;

void LineRaster::Clip(std::span<const PixelBox> boxes) {
    std::optional<PixelBox> all;
    for (const PixelBox& box : boxes) {
        if (box.w > 0 && box.h > 0) all = all ? Union(*all, box) : box;
    }
    // One box covers them all, so gaps between boxes stay drawable. AGG's limits are inclusive: x
    // = 10 with w = 5 covers columns 10 to 14.
    if (all)
        agg_->target.clip_box(all->x, all->y, all->x + all->w - 1, all->y + all->h - 1);
    else
        agg_->target.reset_clipping(false);  // nothing visible
}

void LineRaster::Flush() {
    if (!agg_->drew) return;
    cairo_surface_mark_dirty(agg_->surface);
    agg_->drew = false;
}

void LineRaster::Draw(double x0, double y0, double x1, double y1, double width, double red, double green, double blue,
                      double alpha) {
    const double dx = x1 - x0, dy = y1 - y0, length = std::hypot(dx, dy);
    // Written this way round to reject NaN as well as zero length, which would divide by zero
    // below.
    if (!(length > 0)) return;
    if (!agg_->drew) cairo_surface_flush(agg_->surface);  // what Cairo drew is in the pixels
    agg_->drew = true;
    // Half the width across the line, on either side.
    const double nx = -dy / length * width / 2, ny = dx / length * width / 2;
    agg::rasterizer_scanline_aa<>& r = agg_->rasterizer;
    // From (0,5) to (10,5) at width 2 the offset is (0,1), giving corners at y = 6 and y = 4; the
    // ends are cut square at the endpoints.
    r.reset();
    r.move_to_d(x0 + nx, y0 + ny);
    r.line_to_d(x1 + nx, y1 + ny);
    r.line_to_d(x1 - nx, y1 - ny);
    r.line_to_d(x0 - nx, y0 - ny);
    r.close_polygon();
    agg::rgba8 colour(agg::rgba(red, green, blue, alpha));
    // The pixel format blends premultiplied colours.
    colour.premultiply();
    agg::render_scanlines_aa_solid(r, agg_->scanline, agg_->target, colour);
}

}  // namespace trendora::render
