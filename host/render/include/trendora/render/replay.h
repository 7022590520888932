// Cairo replays frames: the calls of a host::Frame drawn into an image (FrameImage) or an SVG file,
// over the backdrop and the host's scene. In images, lines are rasterised by AGG straight into the
// pixels (a Cairo stroke per line costs several times more); in SVG files Cairo strokes them. Text is measured and
// drawn with the font (font.h), the same metrics the plug-ins were answered with when the host measures with
// FontMetrics.
// - Geometry is whole pixels: a box covers the pixels from its position up to, not including,
//   position + size; a 1-pixel line from A to B covers the pixels from A up to B (end excluded).
// - Boxes of negative size cover the rectangle they span; boxes of zero size draw nothing.
// - Each frame starts with the colour opaque white and the position (0, 0).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "trendora/host/canvas.h"
#include "trendora/host/result.h"
#include "trendora/render/font.h"
#include "trendora/support/scene_picture.h"

namespace trendora::render {

enum class Backdrop : std::uint8_t {
    Arena,        // a dark arena with faint field lines: a frame reads as an overlay on a game screen
    Transparent,  // nothing: each pixel holds exactly the colour and alpha the calls drew
    Window,       // the settings window's plain dark grey
};

// Paints the backdrop over the whole of a w x h context (Arena: the host's backdrop description).
void PaintBackdrop(cairo_t* cr, Backdrop backdrop, int width, int height);

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// A rectangle of whole pixels: x..x+w-1, y..y+h-1.
struct PixelBox {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelBox&) const = default;
};

// The smallest box holding both.
PixelBox Union(const PixelBox& a, const PixelBox& b);

// Adds the box to the list, merged with every box it overlaps: the list's boxes never overlap.
void AddMerged(std::vector<PixelBox>& boxes, PixelBox box);

// The pixels a frame's calls cover, clipped to its screen; none when they cover nothing.
std::optional<PixelBox> DrawnBox(const host::Frame& frame, const TextFont& font);

// Draws the frame's calls on `cr`, in the frame's screen pixels (the caller sets any transform).
void ReplayCalls(cairo_t* cr, const host::Frame& frame, const TextFont& font);

// One picture of the screen, painted anew for each frame: the backdrop (painted once and copied),
// the scene when given, then the frame's calls.
// - Paint repaints only what may have changed since the frame before: the boxes of the scene and of
//   the calls, then and now. The result is the picture a whole repaint gives, pixel for pixel.
// - The scene's leading primitives that stay the same from frame to frame (the mini-map's arena)
//   are painted once under the rest, with the backdrop; so are the calls that stay the same at
//   the start (a graph's background, title and labels) and at the end (its legend) of every frame,
//   where nothing painted every frame reaches them.
class ShapeRaster;

class FrameImage {
public:
    explicit FrameImage(int width, int height, std::shared_ptr<const TextFont> font,
                        Backdrop backdrop = Backdrop::Arena);
    ~FrameImage();
    FrameImage(const FrameImage&) = delete;
    FrameImage& operator=(const FrameImage&) = delete;

    void Paint(const host::Frame& frame, const support::ScenePicture* scene = nullptr);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // ARGB32 premultiplied (transparent backdrop) or RGB24 (the others).
    cairo_surface_t* Surface() const { return surface_; }
    // The boxes the last Paint repainted (the whole picture after the first).
    const std::vector<PixelBox>& Changed() const { return changed_; }
    // The pixel's colour, not premultiplied; outside the image, all zero.
    Rgba PixelAt(int x, int y) const;

private:
    void PaintBase();
    bool BakeCalls(std::span<const host::CanvasCall> calls, const std::vector<PixelBox>& sceneBoxes);
    bool BakeTail(std::span<const host::CanvasCall> calls, const std::vector<PixelBox>& sceneBoxes,
                  const std::optional<PixelBox>& drawn);

    int width_;
    int height_;
    std::shared_ptr<const TextFont> font_;
    std::vector<unsigned char> pixels_;  // surface_'s, with a spare row
    cairo_surface_t* surface_ = nullptr;
    cairo_surface_t* backdrop_ = nullptr;
    cairo_surface_t* base_ = nullptr;  // the backdrop with the scene's unchanging primitives
    cairo_t* cr_ = nullptr;
    std::unique_ptr<ShapeRaster> lines_;         // draws the calls' lines into surface_
    support::ScenePicture baked_;                // the primitives painted into base_
    support::ScenePicture sceneBefore_;          // the scene of the frame before
    std::vector<host::CanvasCall> bakedCalls_;   // the leading calls painted into base_
    std::vector<host::CanvasCall> callsBefore_;  // the frame before's leading calls
    std::optional<PixelBox> bakedBox_;           // where they draw, padded
    int bakeHold_ = 0;                           // frames to wait before baking calls again
    std::vector<host::CanvasCall> tailBefore_;   // the frame before's last calls
    std::vector<host::CanvasCall> tailCalls_;    // the last calls, the same frame after frame
    std::vector<std::uint8_t> tailBaked_;        // which of them are painted into base_
    std::optional<PixelBox> tailBox_;            // where those draw, padded
    std::optional<PixelBox> tailClear_;          // ... within the clearance the scene keeps from them
    int tailHold_ = 0;                           // frames to wait before baking last calls again
    std::vector<PixelBox> drawnBefore_;          // what the frame before covered, padded
    std::vector<PixelBox> changed_;
    bool painted_ = false;
};

// The boxes a scene picture's primitives cover (with their outlines and text), those that overlap
// merged into one: the mini-map and the clock apart.
std::vector<PixelBox> SceneBoxes(std::span<const support::ScenePrimitive> scene, const TextFont& font, int width,
                                 int height);

// Writes the frame as an SVG file of `view` of the screen at `scale`: the backdrop, the scene when
// given, the calls. A failure says "FILE: reason".
host::Result<> WriteSvgFrame(const std::filesystem::path& file, const host::Frame& frame,
                             const support::ScenePicture* scene, const PixelBox& view, double scale,
                             const TextFont& font, Backdrop backdrop = Backdrop::Arena);

}  // namespace trendora::render
