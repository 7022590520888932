#include "shape_raster.h"

#include <agg_conv_stroke.h>
#include <agg_ellipse.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace trendora::render {

// Cairo keeps a pixel as one native 32-bit word, alpha in the top byte: B, G, R, A in memory here.
static_assert(std::endian::native == std::endian::little, "pixels are written in little-endian byte order");
using PixelFormat = agg::pixfmt_bgra32_pre;

namespace {

// The largest box, in pixels a side, that a line is drawn in by area accumulation rather than by AGG.
constexpr int kSmall = 16;

// a * b / 255, rounded, for 8-bit channels.
std::uint32_t Multiply(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = a * b + 128;
    return ((t >> 8) + t) >> 8;
}

// Signed area coverage of a small polygon, edge by edge: each edge adds, in every row it crosses,
// the area it leaves to its right into the cells it passes and the one after; a running sum along
// a row then gives each pixel's covered area. Exact for the convex quads lines are.
class SmallCoverage {
public:
    SmallCoverage(int width, int height) : width_(width), height_(height) {
        for (int y = 0; y < height_; ++y) std::fill_n(cells_[static_cast<std::size_t>(y)].begin(), width_ + 1, 0.0f);
    }

    // An edge in the box's own coordinates (0..width, 0..height).
    void Edge(float x0, float y0, float x1, float y1) {
        if (y0 == y1) return;
        float direction = 1.0f;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            direction = -1.0f;
        }
        const float dxdy = (x1 - x0) / (y1 - y0);
        float x = x0;
        const int firstRow = std::max(static_cast<int>(y0), 0);
        const int endRow = std::min(static_cast<int>(std::ceil(y1)), height_);
        for (int row = firstRow; row < endRow; ++row) {
            float* cells = cells_[static_cast<std::size_t>(row)].data();
            const float dy = std::min(static_cast<float>(row + 1), y1) - std::max(static_cast<float>(row), y0);
            const float xNext = x + dxdy * dy;
            const float d = dy * direction;
            const float left = std::clamp(std::min(x, xNext), 0.0f, static_cast<float>(width_));
            const float right = std::clamp(std::max(x, xNext), 0.0f, static_cast<float>(width_));
            const float leftFloor = std::floor(left);
            const int l = static_cast<int>(leftFloor);
            const int r = static_cast<int>(std::ceil(right));
            if (r <= l + 1) {
                // Within one column: the part right of the edge's middle goes to the next cell.
                const float middle = 0.5f * (left + right) - leftFloor;
                cells[l] += d - d * middle;
                cells[l + 1] += d * middle;
            } else {
                const float slope = 1.0f / (right - left);
                const float leftPart = left - leftFloor;
                const float first = 0.5f * slope * (1.0f - leftPart) * (1.0f - leftPart);
                const float rightPart = right - static_cast<float>(r) + 1.0f;
                const float end = 0.5f * slope * rightPart * rightPart;
                cells[l] += d * first;
                if (r == l + 2) {
                    cells[l + 1] += d * (1.0f - first - end);
                } else {
                    const float second = slope * (1.5f - leftPart);
                    cells[l + 1] += d * (second - first);
                    for (int c = l + 2; c < r - 1; ++c) cells[c] += d * slope;
                    const float before = second + static_cast<float>(r - l - 3) * slope;
                    cells[r - 1] += d * (1.0f - before - end);
                }
                cells[r] += d * end;
            }
            x = xNext;
        }
    }

    // Calls paint(column, row, cover) for every pixel the polygon covers, cover 1..255.
    template <typename Paint>
    void Each(Paint&& paint) const {
        for (int y = 0; y < height_; ++y) {
            const float* cells = cells_[static_cast<std::size_t>(y)].data();
            float sum = 0.0f;
            for (int x = 0; x < width_; ++x) {
                sum += cells[x];
                const int cover = static_cast<int>(std::min(std::fabs(sum), 1.0f) * 255.0f + 0.5f);
                if (cover > 0) paint(x, y, static_cast<std::uint32_t>(cover));
            }
        }
    }

private:
    int width_;
    int height_;
    std::array<std::array<float, kSmall + 2>, kSmall> cells_;
};

}  // namespace

struct ShapeRaster::Agg {
    cairo_surface_t* surface = nullptr;
    bool drew = false;          // since the last Flush
    PixelBox clip{0, 0, 0, 0};  // where lines may draw
    agg::rendering_buffer buffer;
    PixelFormat pixels{buffer};
    agg::renderer_base<PixelFormat> target{pixels};
    agg::rasterizer_scanline_aa<> rasterizer;
    agg::scanline_p8 scanline;
};

ShapeRaster::ShapeRaster(cairo_surface_t* surface, Path path) : agg_(std::make_unique<Agg>()), path_(path) {
    agg_->surface = surface;
    agg_->buffer.attach(
        cairo_image_surface_get_data(surface), static_cast<unsigned>(cairo_image_surface_get_width(surface)),
        static_cast<unsigned>(cairo_image_surface_get_height(surface)), cairo_image_surface_get_stride(surface));
    agg_->pixels.attach(agg_->buffer);
    agg_->target.attach(agg_->pixels);
    agg_->clip = {0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
}

ShapeRaster::~ShapeRaster() = default;

void ShapeRaster::Clip(std::span<const PixelBox> boxes) {
    std::optional<PixelBox> all;
    for (const PixelBox& box : boxes) {
        if (box.w > 0 && box.h > 0) all = all ? Union(*all, box) : box;
    }
    if (all) {
        agg_->target.clip_box(all->x, all->y, all->x + all->w - 1, all->y + all->h - 1);
        // What AGG keeps of the box: the part on the surface.
        agg_->clip = {agg_->target.xmin(), agg_->target.ymin(), agg_->target.xmax() - agg_->target.xmin() + 1,
                      agg_->target.ymax() - agg_->target.ymin() + 1};
    } else {
        agg_->target.reset_clipping(false);  // nothing visible
        agg_->clip = {0, 0, 0, 0};
    }
}

void ShapeRaster::Flush() {
    if (!agg_->drew) return;
    cairo_surface_mark_dirty(agg_->surface);
    agg_->drew = false;
}

void ShapeRaster::Begin() {
    if (!agg_->drew) cairo_surface_flush(agg_->surface);  // what Cairo drew is in the pixels
    agg_->drew = true;
}

template <typename Shape>
void ShapeRaster::Render(Shape& shape, double red, double green, double blue, double alpha) {
    Begin();
    agg::rasterizer_scanline_aa<>& r = agg_->rasterizer;
    r.reset();
    // add_path's loop, with the point initialised (GCC cannot see that the first vertex sets it).
    double x = 0.0, y = 0.0;
    shape.rewind(0);
    for (unsigned command; !agg::is_stop(command = shape.vertex(&x, &y));) r.add_vertex(x, y, command);
    agg::rgba8 colour(agg::rgba(red, green, blue, alpha));
    colour.premultiply();
    agg::render_scanlines_aa_solid(r, agg_->scanline, agg_->target, colour);
}

namespace {

// Points closer than this to the last one kept are left out of a path: a trail has one a tick,
// often a fraction of a pixel apart, and leaving them out moves no edge by a visible amount.
constexpr double kNearPoint = 0.5;

agg::path_storage PathOf(std::span<const support::ScenePixel> points, bool closed) {
    agg::path_storage path;
    double lastX = 0.0, lastY = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = points[i].x, y = points[i].y;
        if (i == 0) {
            path.move_to(x, y);
        } else {
            const bool last = i + 1 == points.size();
            if (!last && std::fabs(x - lastX) < kNearPoint && std::fabs(y - lastY) < kNearPoint) continue;
            path.line_to(x, y);
        }
        lastX = x, lastY = y;
    }
    if (closed) path.close_polygon();
    return path;
}

// Strokes as the scene's Cairo strokes are: round joins and caps.
template <typename Shape>
void RoundStroke(agg::conv_stroke<Shape>& stroke, double width) {
    stroke.width(width);
    stroke.line_join(agg::round_join);
    stroke.line_cap(agg::round_cap);
}

}  // namespace

void ShapeRaster::FillPolygon(std::span<const support::ScenePixel> points, double red, double green, double blue,
                              double alpha) {
    if (points.size() < 3) return;
    agg::path_storage path = PathOf(points, true);
    Render(path, red, green, blue, alpha);
}

void ShapeRaster::StrokePath(std::span<const support::ScenePixel> points, bool closed, double width, double red,
                             double green, double blue, double alpha) {
    if (points.empty()) return;
    agg::path_storage path = PathOf(points, closed);
    agg::conv_stroke<agg::path_storage> stroke(path);
    RoundStroke(stroke, width);
    Render(stroke, red, green, blue, alpha);
}

void ShapeRaster::FillCircle(double x, double y, double radius, double red, double green, double blue, double alpha) {
    agg::ellipse circle(x, y, radius, radius);
    Render(circle, red, green, blue, alpha);
}

void ShapeRaster::StrokeCircle(double x, double y, double radius, double width, double red, double green, double blue,
                               double alpha) {
    agg::ellipse circle(x, y, radius, radius);
    agg::conv_stroke<agg::ellipse> stroke(circle);
    RoundStroke(stroke, width);
    Render(stroke, red, green, blue, alpha);
}

void ShapeRaster::Draw(double x0, double y0, double x1, double y1, double width, double red, double green, double blue,
                       double alpha) {
    const double dx = x1 - x0, dy = y1 - y0, length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0)) return;
    Begin();
    // Half the width across the line, on either side.
    const double nx = -dy / length * width / 2, ny = dx / length * width / 2;
    const std::array<double, 4> xs{x0 + nx, x1 + nx, x1 - nx, x0 - nx}, ys{y0 + ny, y1 + ny, y1 - ny, y0 - ny};
    agg::rgba8 colour(agg::rgba(red, green, blue, alpha));
    colour.premultiply();
    if (DrawSmall(xs, ys, colour.r, colour.g, colour.b, colour.a)) return;
    agg::rasterizer_scanline_aa<>& r = agg_->rasterizer;
    r.reset();
    r.move_to_d(xs[0], ys[0]);
    for (int i = 1; i < 4; ++i) r.line_to_d(xs[i], ys[i]);
    r.close_polygon();
    agg::render_scanlines_aa_solid(r, agg_->scanline, agg_->target, colour);
}

// The short lines a graph draws by the thousand cover a few pixels each: accumulating their area in
// a small box costs a fraction of a general rasteriser's pass, with the same coverage to within a
// shade. Longer lines, and those not wholly inside the clip, are left to AGG.
bool ShapeRaster::DrawSmall(const std::array<double, 4>& xs, const std::array<double, 4>& ys, std::uint8_t red,
                            std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
    if (path_ != Path::Auto) return false;
    const auto [xLow, xHigh] = std::minmax_element(xs.begin(), xs.end());
    const auto [yLow, yHigh] = std::minmax_element(ys.begin(), ys.end());
    const double left = std::floor(*xLow), top = std::floor(*yLow);
    const double boxWidth = std::ceil(*xHigh) - left, boxHeight = std::ceil(*yHigh) - top;
    if (!(boxWidth <= kSmall && boxHeight <= kSmall)) return false;
    const PixelBox& clip = agg_->clip;
    if (!(left >= clip.x && top >= clip.y && left + boxWidth <= clip.x + clip.w && top + boxHeight <= clip.y + clip.h))
        return false;  // partly outside the clip: AGG cuts it
    const int ox = static_cast<int>(left), oy = static_cast<int>(top);
    SmallCoverage coverage(static_cast<int>(boxWidth), static_cast<int>(boxHeight));
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t j = (i + 1) % 4;
        coverage.Edge(static_cast<float>(xs[i] - left), static_cast<float>(ys[i] - top),
                      static_cast<float>(xs[j] - left), static_cast<float>(ys[j] - top));
    }
    // Premultiplied "over", as AGG's blender for these pixels does it.
    unsigned char* data = agg_->buffer.row_ptr(0);
    const int stride = agg_->buffer.stride();
    coverage.Each([&](int x, int y, std::uint32_t cover) {
        std::uint8_t* p = data + static_cast<std::ptrdiff_t>(oy + y) * stride + static_cast<std::ptrdiff_t>(ox + x) * 4;
        if (cover == 255 && alpha == 255) {
            p[0] = blue, p[1] = green, p[2] = red, p[3] = 255;
            return;
        }
        const std::uint32_t a = Multiply(alpha, cover);
        p[0] = static_cast<std::uint8_t>(p[0] + Multiply(blue, cover) - Multiply(p[0], a));
        p[1] = static_cast<std::uint8_t>(p[1] + Multiply(green, cover) - Multiply(p[1], a));
        p[2] = static_cast<std::uint8_t>(p[2] + Multiply(red, cover) - Multiply(p[2], a));
        p[3] = static_cast<std::uint8_t>(p[3] + a - Multiply(p[3], a));
    });
    return true;
}

}  // namespace trendora::render
