#include "trendora/render/replay.h"

#include <cairo-svg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "shape_raster.h"
#include "trendora/host/cvars.h"
#include "trendora/host/numbers.h"
#include "trendora/render/scene_painter.h"
#include "trendora/support/scene_picture.h"
#include "trendora/text_tools.h"

namespace trendora::render {
namespace {

// Geometry is clamped to the surface plus this many pixels on every side, which keeps Cairo's
// fixed-point coordinates in range whatever a plug-in asks for.
constexpr std::int64_t kMargin = 8;
constexpr double kMaxTextScale = 64.0;
constexpr double kMaxLineWidth = 256.0;

// A colour component on the 0..255 scale as a 0..1 fraction; NaN counts as 0.
double Channel(float value) {
    if (std::isnan(value)) return 0.0;
    return std::clamp(static_cast<double>(value) / 255.0, 0.0, 1.0);
}

std::int64_t Clamp(std::int64_t value, std::int64_t low, std::int64_t high) { return std::clamp(value, low, high); }

struct Rect {
    std::int64_t x0, y0, x1, y1;  // x0 <= x1, y0 <= y1; pixels x0..x1-1, y0..y1-1
};

// The rectangle a box of `size` at `position` spans, whatever the signs of its sides.
Rect Span(Vector2 position, Vector2 size) {
    const std::int64_t x = position.X, y = position.Y;
    const std::int64_t xEnd = x + size.X, yEnd = y + size.Y;
    return {std::min(x, xEnd), std::min(y, yEnd), std::max(x, xEnd), std::max(y, yEnd)};
}

void AddRect(cairo_t* cr, const Rect& r, int width, int height) {
    const auto cx = [&](std::int64_t v) { return static_cast<double>(Clamp(v, -kMargin, width + kMargin)); };
    const auto cy = [&](std::int64_t v) { return static_cast<double>(Clamp(v, -kMargin, height + kMargin)); };
    cairo_rectangle(cr, cx(r.x0), cy(r.y0), cx(r.x1) - cx(r.x0), cy(r.y1) - cy(r.y0));
}

// Liang-Barsky: trims the segment to the box; false when nothing of it lies inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double low, double highX, double highY) {
    double t0 = 0.0, t1 = 1.0;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - low, highX - x0, y0 - low, highY - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    const double sx = x0, sy = y0;
    x0 = sx + t0 * dx;
    y0 = sy + t0 * dy;
    x1 = sx + t1 * dx;
    y1 = sy + t1 * dy;
    return true;
}

// Greedy word wrap of one line into lines no wider than `room` pixels where words allow; a word
// wider than the room gets a line of its own and runs past the edge.
std::vector<std::string> WrapLine(const std::string& line, double room, double xScale, const TextFont& font) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        const std::string word = line.substr(start, end - start);
        start = end + 1;
        if (word.empty() && end < line.size()) continue;
        const std::string candidate = current.empty() ? word : current + " " + word;
        if (current.empty() || font.Measure(candidate).X * xScale <= room) {
            current = candidate;
        } else {
            lines.push_back(current);
            current = word;
        }
    }
    lines.push_back(current);
    return lines;
}

}  // namespace

// [SECTION] Backdrop

void PaintBackdrop(cairo_t* cr, Backdrop backdrop, int width, int height, const TextFont& font) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    switch (backdrop) {
        case Backdrop::Transparent:
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
            cairo_paint(cr);
            break;
        case Backdrop::Window:
            cairo_set_source_rgb(cr, 22 / 255.0, 23 / 255.0, 28 / 255.0);
            cairo_paint(cr);
            break;
        case Backdrop::Arena:
            PaintScene(cr, support::BuildBackdrop(width, height), font);
            break;
    }
    cairo_restore(cr);
}

// [SECTION] Replaying calls

namespace {

using host::CanvasCall;

// Cairo state of one frame's replay: the colour, the position, and the box the calls cover.
class Replayer {
public:
    // With `lines`, lines are drawn by it rather than stroked by Cairo.
    Replayer(cairo_t* cr, int width, int height, const TextFont& font, ShapeRaster* lines = nullptr)
        : cr_(cr), lines_(lines), width_(width), height_(height), font_(font) {
        if (!cr_) return;
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    }

    // The calls from `from` on, but for the last ones that `baked` marks (one flag each for the last
    // baked.size() calls); the calls left out only set the colour and the position.
    void Run(std::span<const CanvasCall> calls, std::size_t from = 0, std::span<const std::uint8_t> baked = {}) {
        const std::size_t tail = calls.size() - std::min(baked.size(), calls.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const CanvasCall& c = calls[i];
            const bool left = i < from || (i >= tail && baked[i - tail]);
            if (left && Draws(c)) continue;
            switch (c.op) {
                case CanvasCall::Op::SetColor:
                    red_ = Channel(c.f[0]), green_ = Channel(c.f[1]), blue_ = Channel(c.f[2]), alpha_ = Channel(c.f[3]);
                    break;
                case CanvasCall::Op::SetPosition:
                    position_ = {c.px[0], c.px[1]};
                    break;
                case CanvasCall::Op::DrawString:
                    Text(c.text, 1.0f, 1.0f, false, false);
                    break;
                case CanvasCall::Op::DrawStringStyled:
                    Text(c.text, c.f[0], c.f[1], c.shadow, c.wrap);
                    break;
                case CanvasCall::Op::FillBox:
                    FillBox({c.px[0], c.px[1]});
                    break;
                case CanvasCall::Op::DrawBox:
                    DrawBox({c.px[0], c.px[1]});
                    break;
                case CanvasCall::Op::DrawLine:
                    DrawLine({c.px[0], c.px[1]}, {c.px[2], c.px[3]}, 1.0f);
                    break;
                case CanvasCall::Op::DrawLineWidth:
                    DrawLine({c.px[0], c.px[1]}, {c.px[2], c.px[3]}, c.f[4]);
                    break;
            }
        }
        if (cr_) cairo_new_path(cr_);
    }

    // Whether the call puts anything on the screen (rather than set the colour or the position).
    static bool Draws(const CanvasCall& c) {
        return c.op != CanvasCall::Op::SetColor && c.op != CanvasCall::Op::SetPosition;
    }

    // The box the calls run so far cover; Forget starts it anew (the colour and position stay).
    void Forget() { drawnAny_ = false; }
    std::optional<PixelBox> Covered() const {
        if (!drawnAny_) return std::nullopt;
        const double x0 = std::clamp(std::floor(drawn_[0]), 0.0, static_cast<double>(width_));
        const double y0 = std::clamp(std::floor(drawn_[1]), 0.0, static_cast<double>(height_));
        const double x1 = std::clamp(std::ceil(drawn_[2]), 0.0, static_cast<double>(width_));
        const double y1 = std::clamp(std::ceil(drawn_[3]), 0.0, static_cast<double>(height_));
        if (!(x0 < x1) || !(y0 < y1)) return std::nullopt;
        const int left = host::SaturatingInt(x0), top = host::SaturatingInt(y0);
        return PixelBox{left, top, host::SaturatingInt(x1) - left, host::SaturatingInt(y1) - top};
    }

private:
    void Cover(double x0, double y0, double x1, double y1) {
        if (!(x0 < x1) || !(y0 < y1)) return;
        if (!drawnAny_) {
            drawn_[0] = x0, drawn_[1] = y0, drawn_[2] = x1, drawn_[3] = y1;
            drawnAny_ = true;
            return;
        }
        drawn_[0] = std::min(drawn_[0], x0), drawn_[1] = std::min(drawn_[1], y0);
        drawn_[2] = std::max(drawn_[2], x1), drawn_[3] = std::max(drawn_[3], y1);
    }

    void Cover(const Rect& r) {
        Cover(static_cast<double>(r.x0), static_cast<double>(r.y0), static_cast<double>(r.x1),
              static_cast<double>(r.y1));
    }

    void SetSource() { cairo_set_source_rgba(cr_, red_, green_, blue_, alpha_); }

    void FillBox(Vector2 size) {
        if (size.X == 0 || size.Y == 0) return;
        const Rect span = Span(position_, size);
        Cover(span);
        if (!cr_) return;
        AddRect(cr_, span, width_, height_);
        SetSource();
        cairo_fill(cr_);
    }

    // A one-pixel frame just inside the rectangle the box spans: the outer rectangle less the inner.
    void DrawBox(Vector2 size) {
        if (size.X == 0 || size.Y == 0) return;
        const Rect outer = Span(position_, size);
        Cover(outer);
        if (!cr_) return;
        AddRect(cr_, outer, width_, height_);
        if (outer.x1 - outer.x0 > 2 && outer.y1 - outer.y0 > 2) {
            AddRect(cr_, {outer.x0 + 1, outer.y0 + 1, outer.x1 - 1, outer.y1 - 1}, width_, height_);
        }
        SetSource();
        cairo_fill(cr_);
    }

    // Lines of odd whole widths run through pixel centres across their direction, even ones along
    // pixel edges, so both cover whole pixels: a horizontal line from x0 to x1 covers columns
    // x0..x1-1. Slanted lines run from pixel centre to pixel centre. A width that is not a positive
    // number draws as 1 pixel.
    void DrawLine(Vector2 from, Vector2 to, float width) {
        const double w = std::isfinite(width) && width > 0.0f ? std::min<double>(width, kMaxLineWidth) : 1.0;
        const bool odd = host::SaturatingInt(std::round(w)) % 2 == 1;
        const double half = odd ? 0.5 : 0.0;
        const bool horizontal = from.Y == to.Y && from.X != to.X, vertical = from.X == to.X && from.Y != to.Y;
        const double offsetX = horizontal ? 0.0 : half, offsetY = vertical ? 0.0 : half;
        double x0 = from.X + offsetX, y0 = from.Y + offsetY, x1 = to.X + offsetX, y1 = to.Y + offsetY;
        const double margin = static_cast<double>(kMargin) + w;
        const auto inside = [&](double x, double y) {
            return x >= -margin && y >= -margin && x <= width_ + margin && y <= height_ + margin;
        };
        if (!(inside(x0, y0) && inside(x1, y1)) &&
            !ClipSegment(x0, y0, x1, y1, -margin, width_ + margin, height_ + margin))
            return;
        if (x0 == x1 && y0 == y1) return;
        Cover(std::min(x0, x1) - w / 2, std::min(y0, y1) - w / 2, std::max(x0, x1) + w / 2, std::max(y0, y1) + w / 2);
        if (!cr_) return;
        if (lines_) {
            lines_->Draw(x0, y0, x1, y1, w, red_, green_, blue_, alpha_);
            return;
        }
        cairo_move_to(cr_, x0, y0);
        cairo_line_to(cr_, x1, y1);
        cairo_set_line_width(cr_, w);
        SetSource();
        cairo_stroke(cr_);
    }

    // Text with its top-left corner at the position; the drop shadow is the text in black, one pixel
    // right and down, at the colour's alpha. Scales that are not positive numbers draw nothing.
    void Text(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrap) {
        if (!(xScale > 0.001f) || !(yScale > 0.001f) || !std::isfinite(xScale) || !std::isfinite(yScale)) return;
        if (position_.X >= width_ || position_.Y >= height_) return;  // starts past the right or bottom edge
        const double xs = std::min<double>(xScale, kMaxTextScale), ys = std::min<double>(yScale, kMaxTextScale);
        std::vector<std::string> lines;
        const std::string clean = CleanUtf8(text);
        for (const std::string_view piece : text::Split(clean, '\n')) {  // every '\n' begins a line
            const std::string line(piece);
            if (!wrap) {
                lines.push_back(line);
                continue;
            }
            for (std::string& part : WrapLine(line, static_cast<double>(width_) - position_.X, xs, font_)) {
                lines.push_back(std::move(part));
            }
        }
        const double lineHeight = font_.LineHeight() * ys;
        double widest = 0;
        for (const std::string& line : lines) widest = std::max(widest, font_.Measure(line).X * xs);
        Cover(position_.X, position_.Y, position_.X + widest + (dropShadow ? 1 : 0),
              position_.Y + lineHeight * static_cast<double>(lines.size()) + (dropShadow ? 1 : 0));
        if (!cr_) return;
        font_.Apply(cr_, xs, ys);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const double x = position_.X;
            const double baseline = position_.Y + font_.Ascent() * ys + static_cast<double>(i) * lineHeight;
            if (lines[i].empty() || baseline - lineHeight > height_) continue;
            if (baseline + lineHeight < -static_cast<double>(kMargin)) continue;
            if (dropShadow) {
                cairo_set_source_rgba(cr_, 0, 0, 0, alpha_);
                cairo_move_to(cr_, x + 1, baseline + 1);
                cairo_show_text(cr_, lines[i].c_str());
            }
            SetSource();
            cairo_move_to(cr_, x, baseline);
            cairo_show_text(cr_, lines[i].c_str());
        }
        cairo_new_path(cr_);
    }

    cairo_t* cr_;
    ShapeRaster* lines_;
    int width_;
    int height_;
    const TextFont& font_;
    double red_ = 1, green_ = 1, blue_ = 1, alpha_ = 1;
    Vector2 position_{0, 0};
    double drawn_[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 of what the calls covered
    bool drawnAny_ = false;
};

cairo_format_t FormatFor(Backdrop backdrop) {
    return backdrop == Backdrop::Transparent ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
}

// Antialiased edges and glyph ink reach a little past the geometry a box is measured from.
constexpr int kInkMargin = 8;
// Baked last calls keep clear of a moving part of the scene by the ink margin of the scene's box
// alone: it holds the ink of both (a text's reaches at most a pixel or two past its measured box),
// so nothing of either is painted over the other. (A graph's legend may then sit close under the
// clock.)
constexpr int kBakeClearance = 0;

PixelBox Grown(const PixelBox& box, int by, int width, int height) {
    const int x0 = std::max(box.x - by, 0), y0 = std::max(box.y - by, 0);
    const int x1 = std::min(box.x + box.w + by, width), y1 = std::min(box.y + box.h + by, height);
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

bool Overlap(const PixelBox& a, const PixelBox& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

PixelBox Union(const PixelBox& a, const PixelBox& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

void AddMerged(std::vector<PixelBox>& boxes, PixelBox box) {
    if (box.w <= 0 || box.h <= 0) return;
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (!Overlap(boxes[i], box)) continue;
            box = Union(boxes[i], box);
            boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(i));
            merged = true;
            break;
        }
    }
    boxes.push_back(box);
}

std::optional<PixelBox> DrawnBox(const host::Frame& frame, const TextFont& font) {
    Replayer measure(nullptr, frame.width, frame.height, font);
    measure.Run(frame.calls);
    return measure.Covered();
}

void ReplayCalls(cairo_t* cr, const host::Frame& frame, const TextFont& font) {
    cairo_save(cr);
    Replayer(cr, frame.width, frame.height, font).Run(frame.calls);
    cairo_restore(cr);
}

namespace {

// The calls Run would draw (from `from` on, but for the baked last ones) as drawn on a width x
// height screen, whatever screen the frame names.
std::optional<PixelBox> DrawnBoxOn(std::span<const CanvasCall> calls, std::size_t from,
                                   std::span<const std::uint8_t> baked, int width, int height, const TextFont& font) {
    Replayer measure(nullptr, width, height, font);
    measure.Run(calls, from, baked);
    return measure.Covered();
}

}  // namespace

std::vector<PixelBox> SceneBoxes(std::span<const support::ScenePrimitive> scene, const TextFont& font, int width,
                                 int height) {
    std::vector<PixelBox> boxes;
    const auto whole = [](double v, double high) { return host::SaturatingInt(std::clamp(v, 0.0, high)); };
    const auto add = [&](double x0, double y0, double x1, double y1) {
        const int left = whole(std::floor(x0), width), top = whole(std::floor(y0), height);
        const int right = whole(std::ceil(x1), width), bottom = whole(std::ceil(y1), height);
        if (right > left && bottom > top) AddMerged(boxes, {left, top, right - left, bottom - top});
    };
    for (const support::ScenePrimitive& p : scene) {
        if (p.points.empty()) continue;
        if (p.kind == support::ScenePrimitive::Kind::Text) {
            const double advance = font.Measure(CleanUtf8(p.text)).X * p.fontSize / TextFont::kPixelSize;
            const double left = p.centred ? p.points[0].x - advance / 2 : p.points[0].x;
            add(left, p.points[0].y - 1.5 * p.fontSize, left + advance, p.points[0].y + 0.5 * p.fontSize);
            continue;
        }
        const double reach = (p.kind == support::ScenePrimitive::Kind::Circle ? p.radius : 0.0) + p.strokeWidth;
        double box[4] = {p.points[0].x, p.points[0].y, p.points[0].x, p.points[0].y};
        for (const support::ScenePixel& point : p.points) {
            box[0] = std::min<double>(box[0], point.x), box[1] = std::min<double>(box[1], point.y);
            box[2] = std::max<double>(box[2], point.x), box[3] = std::max<double>(box[3], point.y);
        }
        add(box[0] - reach, box[1] - reach, box[2] + reach, box[3] + reach);
    }
    return boxes;
}

// [SECTION] Frame image

FrameImage::FrameImage(int width, int height, std::shared_ptr<const TextFont> font, Backdrop backdrop)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), font_(std::move(font)) {
    // A spare row past the last: readers that fetch a few pixels past a row's end (libyuv's row
    // functions) stay inside the buffer.
    const int stride = cairo_format_stride_for_width(FormatFor(backdrop), width_);
    pixels_.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_ + 1), 0);
    surface_ = cairo_image_surface_create_for_data(pixels_.data(), FormatFor(backdrop), width_, height_, stride);
    backdrop_ = cairo_image_surface_create(FormatFor(backdrop), width_, height_);
    base_ = cairo_image_surface_create(FormatFor(backdrop), width_, height_);
    cairo_t* painter = cairo_create(backdrop_);
    PaintBackdrop(painter, backdrop, width_, height_, *font_);
    cairo_destroy(painter);
    PaintBase();
    cr_ = cairo_create(surface_);
    lines_ = std::make_unique<ShapeRaster>(surface_);
}

// The base anew: the backdrop, then the baked primitives.
void FrameImage::PaintBase() {
    cairo_t* painter = cairo_create(base_);
    cairo_set_operator(painter, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(painter, backdrop_, 0, 0);
    cairo_paint(painter);
    cairo_set_operator(painter, CAIRO_OPERATOR_OVER);
    // Shapes and lines by the raster as in every frame, so that what is baked looks as it did moving.
    ShapeRaster raster(base_);
    if (!baked_.empty()) PaintScene(painter, baked_, *font_, &raster);
    std::vector<PixelBox> reach;
    for (const auto& box : {bakedBox_, tailBox_}) {
        if (box) reach.push_back(*box);
    }
    if (!reach.empty()) {
        // Within their padded boxes, as when they are painted every frame: what the base holds of
        // them is gone again wherever those boxes are repainted.
        for (const PixelBox& box : reach) cairo_rectangle(painter, box.x, box.y, box.w, box.h);
        cairo_clip(painter);
        raster.Clip(reach);
        Replayer baking(painter, width_, height_, *font_, &raster);
        baking.Run(bakedCalls_);
        // The baked calls of the tail, in their order, with every colour and position it sets.
        std::vector<CanvasCall> tail;
        for (std::size_t i = 0; i < tailCalls_.size(); ++i) {
            if (tailBaked_[i] || !Replayer::Draws(tailCalls_[i])) tail.push_back(tailCalls_[i]);
        }
        baking.Run(tail);
    }
    raster.Flush();
    cairo_destroy(painter);
    cairo_surface_flush(base_);
}

FrameImage::~FrameImage() {
    lines_.reset();
    cairo_destroy(cr_);
    cairo_surface_destroy(base_);
    cairo_surface_destroy(backdrop_);
    cairo_surface_destroy(surface_);
}

namespace {

// How many leading elements two lists share.
template <typename T>
std::size_t SharedPrefix(std::span<const T> a, std::span<const T> b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// At most this many leading calls are painted into the base: a graph's frame, title and labels.
constexpr std::size_t kMaxBakedCalls = 512;
// Frames after the baked calls stopped leading before leading calls are baked again.
constexpr int kBakeHold = 60;

}  // namespace

void FrameImage::Paint(const host::Frame& frame, const support::ScenePicture* scene) {
    static const support::ScenePicture kNoScene;
    const support::ScenePicture& now = scene ? *scene : kNoScene;
    // The scene's leading primitives that stayed as they were since the frame before (the mini-map's
    // arena) are painted once into the base with the backdrop; a change there repaints everything.
    const std::size_t still = SharedPrefix<support::ScenePrimitive>(now, sceneBefore_);
    bool rebase = still != baked_.size() || SharedPrefix<support::ScenePrimitive>(now, baked_) != still;
    if (rebase) baked_.assign(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(still));
    sceneBefore_ = now;
    const std::span<const support::ScenePrimitive> moving = std::span(now).subspan(still);
    std::vector<PixelBox> sceneBoxes;
    for (const PixelBox& box : SceneBoxes(moving, *font_, width_, height_))
        AddMerged(sceneBoxes, Grown(box, kInkMargin, width_, height_));
    // Calls baked or no longer baked change the base where they draw: only there.
    const std::optional<PixelBox> prefixBefore = bakedBox_, tailBefore = tailBox_;
    const bool prefixRebaked = BakeCalls(frame.calls, sceneBoxes);
    const auto measure = [&] {
        return DrawnBoxOn(frame.calls, bakedCalls_.size(), tailBaked_, width_, height_, *font_);
    };
    std::optional<PixelBox> calls = measure();
    const bool tailRebaked = BakeTail(frame.calls, sceneBoxes, calls);
    if (tailRebaked) calls = measure();
    if (rebase || prefixRebaked || tailRebaked) PaintBase();
    if (rebase) painted_ = false;

    // What this frame covers; with what the frame before covered, the pixels that may change.
    std::vector<PixelBox> drawn = std::move(sceneBoxes);
    if (calls) AddMerged(drawn, Grown(*calls, kInkMargin, width_, height_));
    changed_.clear();
    if (!painted_) {
        changed_.push_back({0, 0, width_, height_});
    } else {
        for (const PixelBox& box : drawnBefore_) AddMerged(changed_, box);
        for (const PixelBox& box : drawn) AddMerged(changed_, box);
        const auto rebaked = [&](const std::optional<PixelBox>& box) {
            if (box) AddMerged(changed_, *box);
        };
        if (prefixRebaked) rebaked(prefixBefore), rebaked(bakedBox_);
        if (tailRebaked) rebaked(tailBefore), rebaked(tailBox_);
    }
    painted_ = true;
    drawnBefore_ = std::move(drawn);
    if (changed_.empty()) return;

    // The base back in the boxes, row by row (the boxes never overlap: they are merged).
    cairo_surface_flush(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    unsigned char* pixels = cairo_image_surface_get_data(surface_);
    const unsigned char* base = cairo_image_surface_get_data(base_);
    for (const PixelBox& box : changed_) {
        for (int y = box.y; y < box.y + box.h; ++y) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(box.x) * 4;
            std::memcpy(pixels + at, base + at, static_cast<std::size_t>(box.w) * 4);
        }
    }
    cairo_surface_mark_dirty(surface_);
    cairo_save(cr_);
    for (const PixelBox& box : changed_) cairo_rectangle(cr_, box.x, box.y, box.w, box.h);
    cairo_clip(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    lines_->Clip(changed_);
    if (!moving.empty()) PaintScene(cr_, moving, *font_, lines_.get());
    Replayer(cr_, width_, height_, *font_, lines_.get()).Run(frame.calls, bakedCalls_.size(), tailBaked_);
    lines_->Flush();
    cairo_restore(cr_);
    cairo_surface_flush(surface_);
}

// The leading calls that stayed as they were are painted into the base too, unless a moving
// primitive of the scene (painted before the calls) reaches them. True when the baked calls changed.
bool FrameImage::BakeCalls(std::span<const host::CanvasCall> calls, const std::vector<PixelBox>& sceneBoxes) {
    std::size_t bake = bakedCalls_.size();
    if (SharedPrefix(calls, std::span<const host::CanvasCall>(bakedCalls_)) < bake) {
        // They no longer lead: keep what this frame shares with the one before, and wait a while
        // before baking more, so that frames that change their first calls do not rebake each time.
        bake = SharedPrefix(calls, std::span<const host::CanvasCall>(callsBefore_));
        bakeHold_ = kBakeHold;
    } else if (bake == 0 && bakeHold_ == 0) {
        bake = SharedPrefix(calls, std::span<const host::CanvasCall>(callsBefore_));
    }
    // Calls that only set the colour or the position draw nothing: baked or not, the base is the same.
    while (bake > 0 && (calls[bake - 1].op == host::CanvasCall::Op::SetColor ||
                        calls[bake - 1].op == host::CanvasCall::Op::SetPosition))
        --bake;
    if (bakeHold_ > 0) --bakeHold_;
    callsBefore_.assign(calls.begin(),
                        calls.begin() + static_cast<std::ptrdiff_t>(std::min(calls.size(), kMaxBakedCalls)));
    const auto same = [&] {
        return bake == bakedCalls_.size() && std::equal(bakedCalls_.begin(), bakedCalls_.end(), calls.begin());
    };
    std::optional<PixelBox> reach;  // the baked calls' padded box: measured once while they stay
    if (bake > 0) {
        if (same())
            reach = bakedBox_;
        else if (const auto box = DrawnBoxOn(calls.first(bake), 0, {}, width_, height_, *font_))
            reach = Grown(*box, kInkMargin, width_, height_);
        if (reach &&
            std::any_of(sceneBoxes.begin(), sceneBoxes.end(), [&](const PixelBox& b) { return Overlap(b, *reach); })) {
            bake = 0;
            reach.reset();
        }
    }
    if (same()) return false;
    bakedCalls_.assign(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(bake));
    bakedBox_ = reach;
    return true;
}

// The last calls that stay the same (a graph's legend drawn after its lines) are painted into the
// base too, each where neither the calls painted every frame nor a moving part of the scene reach
// it (those would otherwise end up over it): drawn first rather than last, it looks the same. Only
// calls whose colour and position the still calls set themselves. `calls` is what the calls painted
// every frame cover. True when the baked calls changed.
bool FrameImage::BakeTail(std::span<const host::CanvasCall> calls, const std::vector<PixelBox>& sceneBoxes,
                          const std::optional<PixelBox>& drawn) {
    const std::size_t n = calls.size(), from = bakedCalls_.size();
    const auto meetsScene = [&](const PixelBox& box) {
        return std::any_of(sceneBoxes.begin(), sceneBoxes.end(), [&](const PixelBox& b) { return Overlap(b, box); });
    };
    if (!tailCalls_.empty()) {
        const std::size_t t = tailCalls_.size();
        const bool still = n >= from + t && std::equal(tailCalls_.begin(), tailCalls_.end(), calls.end() - t);
        const bool clear = !(drawn && Overlap(*drawn, *tailBox_)) && !meetsScene(*tailClear_);
        if (still && clear) return false;
        tailCalls_.clear();
        tailBaked_.clear();
        tailBox_.reset();
        tailClear_.reset();
        tailHold_ = kBakeHold;
        return true;
    }
    // The frame before's last calls are needed only to find still ones: not while some are baked,
    // nor on the frame that unbakes them (a hold follows).
    std::vector<host::CanvasCall> before = std::move(tailBefore_);
    tailBefore_.assign(calls.end() - static_cast<std::ptrdiff_t>(std::min(n, kMaxBakedCalls)), calls.end());
    if (tailHold_ > 0) {
        --tailHold_;
        return false;
    }
    // The calls this frame ends with as the frame before did, after the baked ones it begins with.
    std::size_t k = 0;
    const std::size_t room = std::min(n - std::min(from, n), before.size());
    while (k < room && calls[n - 1 - k] == before[before.size() - 1 - k]) ++k;
    if (k == 0) return false;
    const std::size_t start = n - k;
    // Each drawing call's box, and whether the still calls set its colour and position.
    Replayer measure(nullptr, width_, height_, *font_);
    std::vector<std::optional<PixelBox>> boxes(k);
    std::vector<std::uint8_t> baked(k, 0);
    bool colour = false, position = false;
    for (std::size_t j = 0; j < k; ++j) {
        const host::CanvasCall& c = calls[start + j];
        colour = colour || c.op == host::CanvasCall::Op::SetColor;
        position = position || c.op == host::CanvasCall::Op::SetPosition;
        measure.Forget();
        measure.Run(std::span(&c, 1));
        if (!Replayer::Draws(c)) continue;
        boxes[j] = measure.Covered();
        baked[j] = colour && position && boxes[j] ? 1 : 0;
    }
    // What is painted every frame: the calls before the still ones, and the still ones left out.
    std::optional<PixelBox> painted = DrawnBoxOn(calls.first(start), from, {}, width_, height_, *font_);
    const auto paint = [&](const PixelBox& box) { painted = painted ? Union(*painted, box) : box; };
    for (std::size_t j = 0; j < k; ++j) {
        if (!baked[j] && boxes[j]) paint(*boxes[j]);
    }
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (std::size_t j = 0; j < k; ++j) {
            if (!baked[j]) continue;
            const PixelBox reach = Grown(*boxes[j], kInkMargin, width_, height_);
            if ((painted && Overlap(*painted, reach)) ||
                meetsScene(Grown(*boxes[j], kBakeClearance, width_, height_))) {
                baked[j] = 0;
                paint(*boxes[j]);
                dropped = true;
            }
        }
    }
    std::optional<PixelBox> reach, clearance;
    for (std::size_t j = 0; j < k; ++j) {
        if (!baked[j]) continue;
        const PixelBox box = Grown(*boxes[j], kInkMargin, width_, height_);
        reach = reach ? Union(*reach, box) : box;
        const PixelBox kept = Grown(*boxes[j], kBakeClearance, width_, height_);
        clearance = clearance ? Union(*clearance, kept) : kept;
    }
    if (!reach) {
        tailHold_ = kBakeHold;  // nothing to bake: look again a while later
        return false;
    }
    tailCalls_.assign(calls.begin() + static_cast<std::ptrdiff_t>(start), calls.end());
    tailBaked_ = std::move(baked);
    tailBox_ = reach;
    tailClear_ = clearance;
    return true;
}

Rgba FrameImage::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    std::uint32_t pixel = 0;
    std::copy_n(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4, reinterpret_cast<unsigned char*>(&pixel));
    const bool opaque = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24;
    const unsigned a = opaque ? 255u : pixel >> 24;
    const auto unpremultiply = [&](unsigned shift) {
        const unsigned c = (pixel >> shift) & 0xFFu;
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255u + a / 2) / a));
    };
    return {unpremultiply(16), unpremultiply(8), unpremultiply(0), static_cast<std::uint8_t>(a)};
}

// [SECTION] SVG files

host::Result<> WriteSvgFrame(const std::filesystem::path& file, const host::Frame& frame,
                             const support::ScenePicture* scene, const PixelBox& view, double scale,
                             const TextFont& font, Backdrop backdrop) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    cairo_surface_t* surface = cairo_svg_surface_create(file.c_str(), std::max(1.0, std::round(view.w * scale)),
                                                        std::max(1.0, std::round(view.h * scale)));
    cairo_svg_surface_restrict_to_version(surface, CAIRO_SVG_VERSION_1_1);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -view.x, -view.y);
    PaintBackdrop(cr, backdrop, frame.width, frame.height, font);
    if (scene) PaintScene(cr, *scene, font);
    ReplayCalls(cr, frame, font);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return host::Fail(file.string() + ": " + cairo_status_to_string(status));
    return {};
}

}  // namespace trendora::render
