// The part of the screen's picture a run shows, at the size it is shown: a crop of the picture,
// scaled by libyuv (box filtering where it shrinks by half or more, else bilinear, as libyuv
// chooses; bilinear when it grows), kept up to date box by box.
// - Update scales again only what the boxes of the screen that changed reach (each widened by the
//   filter's reach and put on a 16-column grid, so a box scales to the very pixels a whole scale
//   gives); a picture that grows is scaled whole every time. Without scaling, the boxes are copied.
// - The source is read up to a few pixels past a row's end, as libyuv's row functions do: a
//   FrameImage's surface has room for that.
#pragma once

#include <cairo.h>

#include <vector>

#include "trendora/render/replay.h"

namespace trendora::render {

class ViewScaler {
public:
    // `view`: the part of the screen shown, inside the source picture; width x height: its size shown.
    ViewScaler(const PixelBox& view, int width, int height);
    ~ViewScaler();
    ViewScaler(const ViewScaler&) = delete;
    ViewScaler& operator=(const ViewScaler&) = delete;

    // Brings the picture up to date with the source (RGB24 or ARGB32, the screen's picture), which
    // may differ from the one before only in `changed` (the screen's pixels; empty: anywhere).
    void Update(cairo_surface_t* source, const std::vector<PixelBox>& changed);

    cairo_surface_t* Surface() const { return surface_; }  // RGB24
    // The boxes of the picture the last Update changed (the whole picture after the first).
    const std::vector<PixelBox>& Changed() const { return changed_; }

private:
    void Scale(const unsigned char* view, int stride, const PixelBox& box);

    PixelBox view_;
    int width_, height_;
    cairo_surface_t* surface_ = nullptr;
    std::vector<PixelBox> changed_;
    bool updated_ = false;
};

}  // namespace trendora::render
