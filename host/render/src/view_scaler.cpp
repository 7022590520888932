/*
 * Keeps a scaled copy of one rectangle of a cairo image and redraws only the parts a change can
 * have touched. Update fits the view into the source, turns the changed boxes from source pixels
 * into picture pixels and gathers them in changed_; Scale then fills each of those from the
 * source. The surface lives across updates, so pixels outside changed_ are the ones drawn earlier.
 */
#include "trendora/render/view_scaler.h"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "trendora/host/numbers.h"

namespace trendora::render {
namespace {

// A box's columns start and end on this grid (or at the picture's right edge): libyuv's row
// functions then split it into the same runs of pixels as a whole row, and give the same pixels.
constexpr int kColumnGrid = 16;
// Pixels of the picture beyond a changed box's scaled edges that its pixels reach: the filter's taps.
constexpr int kReach = 2;

int Whole(double value) { return host::SaturatingInt(value); }

}  // namespace

ViewScaler::ViewScaler(const PixelBox& view, int width, int height)
    : view_(view), width_(std::max(width, 1)), height_(std::max(height, 1)) {
    // A size of zero or less becomes 1, for the view as for the picture.
    view_.w = std::max(view_.w, 1);
    view_.h = std::max(view_.h, 1);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
}

ViewScaler::~ViewScaler() { cairo_surface_destroy(surface_); }

void ViewScaler::Update(cairo_surface_t* source, const std::vector<PixelBox>& changed) {
    cairo_surface_flush(source);
    // Cairo needs a flush before its pixels are touched directly and a mark_dirty afterwards;
    // without them it could work from stale contents.
    cairo_surface_flush(surface_);
    const int stride = cairo_image_surface_get_stride(source);
    // The view inside the source, whatever it was given as.
    const int sourceWidth = cairo_image_surface_get_width(source),
              sourceHeight = cairo_image_surface_get_height(source);
    view_.x = std::clamp(view_.x, 0, std::max(sourceWidth - 1, 0));
    view_.y = std::clamp(view_.y, 0, std::max(sourceHeight - 1, 0));
    // The position is clamped first because the room left depends on it: in a source 100 wide, x
    // 90 with w 50 leaves w 10.
    view_.w = std::clamp(view_.w, 1, sourceWidth - view_.x);
    view_.h = std::clamp(view_.h, 1, sourceHeight - view_.y);
    const unsigned char* view = cairo_image_surface_get_data(source) + static_cast<std::ptrdiff_t>(view_.y) * stride +
                                static_cast<std::ptrdiff_t>(view_.x) * 4;
    changed_.clear();
    // Enlarging spreads a source pixel over a distance that grows with the scale, which the fixed
    // kReach does not follow, so the whole picture is redrawn.
    const bool grows = width_ > view_.w || height_ > view_.h;
    // An empty list means that anything may have changed, not that nothing did.
    if (!updated_ || changed.empty() || grows) {
        changed_.push_back({0, 0, width_, height_});
    } else {
        const double sx = static_cast<double>(width_) / view_.w, sy = static_cast<double>(height_) / view_.h;
        for (const PixelBox& box : changed) {
            const int x0 = std::max(box.x - view_.x, 0), x1 = std::min(box.x + box.w - view_.x, view_.w);
            const int y0 = std::max(box.y - view_.y, 0), y1 = std::min(box.y + box.h - view_.y, view_.h);
            // Boxes outside the view add nothing; if all are outside, no pixel is redrawn.
            if (x0 >= x1 || y0 >= y1) continue;
            // With a view 1000 wide and a picture 500 wide, source columns 100 to 110 scale to 50
            // to 55, widen to 48 to 57 and land on the grid as 48 to 64.
            const int left = std::clamp(Whole(std::floor(x0 * sx)) - kReach, 0, width_) / kColumnGrid * kColumnGrid;
            const int right = std::min((std::clamp(Whole(std::ceil(x1 * sx)) + kReach, 0, width_) + kColumnGrid - 1) /
                                           kColumnGrid * kColumnGrid,
                                       width_);
            // Rows need only the reach, since the grid concerns the pixels within a row.
            const int top = std::clamp(Whole(std::floor(y0 * sy)) - kReach, 0, height_);
            const int bottom = std::clamp(Whole(std::ceil(y1 * sy)) + kReach, 0, height_);
            AddMerged(changed_, {left, top, right - left, bottom - top});
        }
    }
    updated_ = true;
    for (const PixelBox& box : changed_) Scale(view, stride, box);
    cairo_surface_mark_dirty(surface_);
}

void ViewScaler::Scale(const unsigned char* view, int stride, const PixelBox& box) {
    unsigned char* pixels = cairo_image_surface_get_data(surface_);
    const int pictureStride = cairo_image_surface_get_stride(surface_);
    // At equal size, view and picture coordinates coincide, so rows are copied unfiltered.
    if (width_ == view_.w && height_ == view_.h) {
        for (int y = box.y; y < box.y + box.h; ++y) {
            std::memcpy(
                pixels + static_cast<std::ptrdiff_t>(y) * pictureStride + static_cast<std::ptrdiff_t>(box.x) * 4,
                view + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(box.x) * 4,
                static_cast<std::size_t>(box.w) * 4);
        }
        return;
    }
    // The full sizes go in with the box as a clip, so sample positions are those of a
    // whole-picture scale and the box joins its surroundings without a seam.
    libyuv::ARGBScaleClip(view, stride, view_.w, view_.h, pixels, pictureStride, width_, height_, box.x, box.y, box.w,
                          box.h, libyuv::kFilterBox);
}

}  // namespace trendora::render
