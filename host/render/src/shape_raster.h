// Antialiased shapes written straight into an image surface's pixels, several times faster than
// Cairo for what pictures draw every frame: the thousands of short lines of a line graph, and the
// mini-map's trails and markers. The pixels a shape covers are those Cairo's fill or stroke covers;
// edge pixels get their exact covered area (Cairo samples it), so antialiased edges may differ by
// a shade.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "trendora/render/replay.h"
#include "trendora/support/scene_picture.h"

namespace trendora::render {

class ShapeRaster {
public:
    // Draws into `surface` (ARGB32 or RGB24), which must outlive it. Between the first Draw after
    // Clip and the surface's next use by Cairo, Cairo is told the pixels changed (Flush).
    // `General` draws every line with the general rasteriser (AGG), for comparing the two.
    enum class Path { Auto, General };
    explicit ShapeRaster(cairo_surface_t* surface, Path path = Path::Auto);
    ~ShapeRaster();
    ShapeRaster(const ShapeRaster&) = delete;
    ShapeRaster& operator=(const ShapeRaster&) = delete;

    // A line `width` pixels wide from (x0, y0) to (x1, y1), cut square at both ends; the colour's
    // channels are 0..1, not premultiplied. Coordinates must be finite and near the surface.
    // Lines are drawn only inside the smallest box holding these boxes until the next Clip (the
    // calls' lines lie inside the boxes they were measured into, so one box clips as well as many).
    void Clip(std::span<const PixelBox> boxes);
    void Draw(double x0, double y0, double x1, double y1, double width, double red, double green, double blue,
              double alpha);
    // Filled with the non-zero rule: a polygon closed from its last point to its first, a circle.
    // Stroked `width` wide with round joins and caps: a path (closed or open), a circle. Channels
    // as for Draw; points finite.
    void FillPolygon(std::span<const support::ScenePixel> points, double red, double green, double blue, double alpha);
    void StrokePath(std::span<const support::ScenePixel> points, bool closed, double width, double red, double green,
                    double blue, double alpha);
    void FillCircle(double x, double y, double radius, double red, double green, double blue, double alpha);
    void StrokeCircle(double x, double y, double radius, double width, double red, double green, double blue,
                      double alpha);
    // Hands the pixels back to Cairo after shapes were drawn.
    void Flush();

private:
    // A line whose corners lie in a small box inside the clip; false when it is not one.
    bool DrawSmall(const std::array<double, 4>& xs, const std::array<double, 4>& ys, std::uint8_t red,
                   std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

    // Before drawing into the pixels: Cairo's drawing so far is in them.
    void Begin();
    template <typename Shape>
    void Render(Shape& shape, double red, double green, double blue, double alpha);

    struct Agg;
    std::unique_ptr<Agg> agg_;
    Path path_;
};

}  // namespace trendora::render
