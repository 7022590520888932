// The drawing side of the development host: pixels of the Cairo canvas, text measured with the real
// font, frames replayed and repainted, frame files and the GIF, and the settings window's layout and picture.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

#include "shape_raster.h"
#include "support/host_fixture.h"
#include "trendora/host/cvars.h"
#include "trendora/host/numbers.h"
#include "trendora/render/gif_writer.h"
#include "trendora/render/image_files.h"
#include "trendora/render/replay.h"
#include "trendora/render/settings_layout.h"
#include "trendora/render/settings_picture.h"
#include "trendora/render/video_writer.h"
#include "trendora/render/view_scaler.h"
#include "trendora/sim/session_control.h"

namespace trendora::testing {
namespace {

// The font the tests draw and measure with, loaded once for the program.
const std::shared_ptr<const render::TextFont>& Font() {
    static const std::shared_ptr<const render::TextFont> font = render::LoadFont();
    return font;
}

using host::CanvasCall;
using render::Backdrop;
using render::FrameImage;
using render::Rgba;

constexpr LinearColor kWhite{255, 255, 255, 255};

// Calls recorded as the host records them, then painted as a picture shows them; on a transparent
// backdrop, pixels hold exactly what the calls drew.
struct Picture {
    explicit Picture(int width = 200, int height = 120, Backdrop backdrop = Backdrop::Transparent)
        : canvas(render::FontMetrics(Font()), width, height), width_(width), height_(height), backdrop_(backdrop) {
        canvas.BeginFrame(0);
    }
    void Box(LinearColor color, Vector2 position, Vector2 size, bool outline = false) {
        canvas.SetColor(color);
        canvas.SetPosition(position);
        outline ? canvas.DrawBox(size) : canvas.FillBox(size);
    }
    // The picture of the calls so far, painted anew on a fresh image when calls were added.
    const FrameImage& Image() const {
        if (!image_ || painted_ != canvas.Current().calls.size()) {
            image_ = std::make_unique<FrameImage>(width_, height_, Font(), backdrop_);
            image_->Paint(canvas.Current());
            painted_ = canvas.Current().calls.size();
        }
        return *image_;
    }
    Rgba At(int x, int y) const { return Image().PixelAt(x, y); }
    bool Inked(int x, int y) const { return At(x, y).a > 0; }
    // The box around every pixel with any ink; {w = 0} when there is none.
    render::Box Ink() const {
        int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                if (!Inked(x, y)) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
        return x1 < 0 ? render::Box{} : render::Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    host::Canvas canvas;

private:
    int width_, height_;
    Backdrop backdrop_;
    mutable std::unique_ptr<FrameImage> image_;
    mutable std::size_t painted_ = 0;
};

// [SECTION] Boxes and lines

TEST(CairoReplay, BackgroundBoxKeepsColourAndAlphaAndOutlineSitsTwoPixelsOutside) {
    Picture picture;
    // A graph's background and outline as the frame draws them: L = 20, T = 30, W = 50, H = 40.
    picture.Box({100, 100, 100, 0.4f * 255}, {20, 30}, {50, 40});
    picture.Box(kWhite, {18, 28}, {54, 44}, true);

    const Rgba background = picture.At(45, 50);
    EXPECT_EQ(background.r, 100);
    EXPECT_EQ(background.g, 100);
    EXPECT_NEAR(background.a, 102, 1);
    for (const auto& [x, y] : {std::pair{20, 30}, {69, 30}, {20, 69}, {69, 69}}) {
        EXPECT_EQ(picture.At(x, y), background) << x << "," << y;  // corners of the box, outline untouched
    }
    for (const auto& [x, y] : {std::pair{18, 50}, {71, 50}, {45, 28}, {45, 71}, {18, 28}, {71, 71}}) {
        EXPECT_EQ(picture.At(x, y), (Rgba{255, 255, 255, 255})) << x << "," << y;  // the outline
    }
    for (const auto& [x, y] : {std::pair{19, 50}, {70, 50}, {45, 29}, {45, 70}, {17, 50}, {72, 50}}) {
        EXPECT_EQ(picture.At(x, y).a, 0) << x << "," << y;  // the gap between, and beyond
    }
}

TEST(CairoReplay, TranslucentBoxBlendsOverTheArena) {
    Picture picture(200, 120, Backdrop::Arena);
    const Rgba before = picture.At(60, 60), beside = picture.At(49, 60);
    EXPECT_EQ(before.a, 255);
    picture.Box({200, 0, 0, 127.5f}, {50, 50}, {20, 20});
    const Rgba after = picture.At(60, 60);
    EXPECT_NEAR(after.r, (before.r + 200) / 2.0, 1.5);
    EXPECT_NEAR(after.g, before.g / 2.0, 1.5);
    EXPECT_EQ(picture.At(49, 60), beside);
}

TEST(CairoReplay, BoxesCoverTheRectangleTheySpan) {
    struct Case {
        Vector2 position, size;
        std::vector<std::pair<int, int>> inside, outside;
    };
    const Case cases[] = {
        // A bar from the left edge: pixels x .. x + w - 1.
        {{40, 50}, {30, 10}, {{40, 50}, {69, 59}}, {{39, 50}, {70, 50}, {40, 60}, {40, 49}}},
        // Negative width: the bar grows to the left of the position.
        {{100, 50}, {-30, 10}, {{70, 50}, {99, 59}}, {{69, 50}, {100, 50}}},
        {{100, 50}, {5, -10}, {{100, 40}, {104, 49}}, {{100, 50}, {100, 39}}},
        // Zero width or height: nothing.
        {{10, 10}, {0, 10}, {}, {{10, 10}, {9, 10}}},
        {{10, 10}, {10, 0}, {}, {{10, 10}, {10, 9}}},
        // Far beyond the image: the part inside is drawn, the rest ignored.
        {{-2'000'000'000, 5}, {2'000'000'010, 3}, {{0, 5}, {9, 7}}, {{10, 5}}},
    };
    for (const Case& c : cases) {
        Picture picture;
        picture.Box(kWhite, c.position, c.size);
        for (const auto& [x, y] : c.inside) EXPECT_EQ(picture.At(x, y).a, 255) << x << "," << y;
        for (const auto& [x, y] : c.outside) EXPECT_EQ(picture.At(x, y).a, 0) << x << "," << y;
    }
}

TEST(CairoReplay, LinesCoverWholePixels) {
    Picture picture;
    picture.canvas.SetColor(kWhite);
    picture.canvas.DrawLine({10, 10}, {40, 10});        // 1 pixel: row 10, columns 10..39
    picture.canvas.DrawLine({10, 20}, {40, 20}, 2.0f);  // 2 pixels: rows 19 and 20
    picture.canvas.DrawLine({60, 10}, {60, 13});        // a vertex mark's stroke: rows 10..12
    picture.canvas.DrawLine({80, 80}, {80, 80});        // zero length: nothing
    for (const auto& [x, y] : {std::pair{10, 10}, {39, 10}, {10, 19}, {39, 20}, {60, 10}, {60, 12}}) {
        EXPECT_EQ(picture.At(x, y).a, 255) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{9, 10}, {40, 10}, {20, 9}, {20, 11}, {20, 18}, {20, 21}, {60, 13}, {80, 80}}) {
        EXPECT_EQ(picture.At(x, y).a, 0) << x << "," << y;
    }
}

// The short lines a graph draws are rasterised by area accumulation, the rest by AGG: both give each
// pixel its covered area, so the two agree to within the rounding of AGG's 1/256 pixel grid.
TEST(ShapeRaster, SmallLinesMatchTheGeneralRasteriser) {
    struct Case {
        const char* name;
        cairo_format_t format;
        double maxLength, width, alpha;
        bool clipped;  // a clip box the lines run across
    };
    const Case cases[] = {
        {"graph steps, opaque", CAIRO_FORMAT_RGB24, 4, 1, 1, false},
        {"graph steps, faded, transparent backdrop", CAIRO_FORMAT_ARGB32, 4, 1, 0.4, false},
        {"wider and longer", CAIRO_FORMAT_ARGB32, 14, 3, 0.8, false},
        {"across the clip's edge", CAIRO_FORMAT_ARGB32, 10, 2, 1, true},
        {"too long for the small box", CAIRO_FORMAT_ARGB32, 60, 1, 0.7, false},
    };
    constexpr int kSize = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int worst = 0;
        for (int line = 0; line < 300; ++line) {
            const double x0 = 8 + unit(random) * 48, y0 = 8 + unit(random) * 48, angle = unit(random) * 6.3;
            const double length = 0.2 + unit(random) * c.maxLength;
            const double x1 = x0 + std::cos(angle) * length, y1 = y0 + std::sin(angle) * length;
            const double red = unit(random), green = unit(random), blue = unit(random);
            std::array<cairo_surface_t*, 2> surfaces{};
            for (int way = 0; way < 2; ++way) {
                surfaces[way] = cairo_image_surface_create(c.format, kSize, kSize);
                cairo_t* cr = cairo_create(surfaces[way]);
                cairo_set_source_rgba(cr, 0.2, 0.5, 0.3, 0.6);  // something to blend over
                cairo_paint(cr);
                cairo_destroy(cr);
                render::ShapeRaster raster(
                    surfaces[way], way == 0 ? render::ShapeRaster::Path::Auto : render::ShapeRaster::Path::General);
                if (c.clipped) {
                    const render::PixelBox clip{20, 20, 24, 24};
                    raster.Clip(std::span(&clip, 1));
                }
                raster.Draw(x0, y0, x1, y1, c.width, red, green, blue, c.alpha);
                raster.Flush();
            }
            const unsigned char* a = cairo_image_surface_get_data(surfaces[0]);
            const unsigned char* b = cairo_image_surface_get_data(surfaces[1]);
            const int bytes = cairo_image_surface_get_stride(surfaces[0]) * kSize;
            for (int i = 0; i < bytes; ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
            for (cairo_surface_t* surface : surfaces) cairo_surface_destroy(surface);
        }
        EXPECT_LE(worst, 2);
    }
}

TEST(CairoReplay, NonsenseInputDrawsSafely) {
    Picture picture;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    picture.canvas.SetColor({nan, inf, -inf, 1e30f});
    picture.canvas.SetPosition({INT_MAX, INT_MIN});
    picture.canvas.FillBox({INT_MAX, INT_MAX});
    picture.canvas.DrawBox({INT_MIN, INT_MAX});
    picture.canvas.DrawLine({INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, nan);
    picture.canvas.DrawLine({INT_MIN, 5}, {INT_MAX, 5}, inf);
    picture.canvas.DrawString("\xff\xfe bad \0 bytes", nan, inf, true, true);
    picture.canvas.SetPosition({5, 5});
    const char bytes[] = "bad \xc3 utf8 \0 nul \xed\xa0\x80";  // a lone lead byte, a NUL, a surrogate
    picture.canvas.DrawString(std::string(bytes, sizeof bytes - 1), 1.0f, 1.0f, true, true);
    picture.canvas.DrawString("", 0.0f, -1.0f, false, false);
    // Still a working canvas: NaN red reads as 0, infinite green as full, alpha capped.
    picture.Box({nan, inf, 0, 1e30f}, {150, 100}, {4, 4});
    EXPECT_EQ(picture.At(151, 101), (Rgba{0, 255, 0, 255}));
    EXPECT_GT(picture.canvas.GetStringSize("still measures", 1.0f, 1.0f).X, 0.0f);
}

// [SECTION] Text

TEST(CairoReplayText, MeasuredWithTheRealFontAndScaled) {
    Picture picture;
    const Vector2F one = picture.canvas.GetStringSize("Car X Location", 1.0f, 1.0f);
    const Vector2F two = picture.canvas.GetStringSize("Car X Location", 2.0f, 2.0f);
    const Vector2F wide = picture.canvas.GetStringSize("Car X Location", 3.0f, 1.0f);
    EXPECT_FLOAT_EQ(two.X, 2 * one.X);
    EXPECT_FLOAT_EQ(two.Y, 2 * one.Y);
    EXPECT_FLOAT_EQ(wide.X, 3 * one.X);
    EXPECT_FLOAT_EQ(wide.Y, one.Y);
    // Scale 1 reads like small game UI text: about 8 x 16 pixels a character, proportional.
    EXPECT_NEAR(one.Y, 16.0f, 0.5f);
    const Vector2F digits = picture.canvas.GetStringSize("0000000000", 1.0f, 1.0f);
    EXPECT_GT(digits.X, 70.0f);
    EXPECT_LT(digits.X, 100.0f);
    EXPECT_LT(picture.canvas.GetStringSize("iiiiiiiiii", 1.0f, 1.0f).X, digits.X);
    EXPECT_EQ(picture.canvas.GetStringSize("", 1.0f, 1.0f).X, 0.0f);
    EXPECT_FLOAT_EQ(picture.canvas.GetStringSize("a\nb", 1.0f, 1.0f).Y, 2 * one.Y);
}

TEST(CairoReplayText, TextIsCleanedToUtf8) {
    struct Case {
        std::string text, clean;
    };
    const Case cases[] = {
        {"Car X", "Car X"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},                                // two-byte letters stay
        {"\xf0\x9f\x93\x88", "\xf0\x9f\x93\x88"},                                  // four bytes stay
        {"a\xc3", "a\xEF\xBF\xBD"},                                                // cut short
        {"\xe2\x82x", "\xEF\xBF\xBDx"},                                            // cut short, then a letter
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
        {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
        {std::string("a\0b", 3),
         "a\xEF\xBF\xBD"
         "b"},  // NUL
        {"\xff", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(render::CleanUtf8(c.text), c.clean) << c.text;
}

TEST(CairoReplayText, InkGrowsWithScaleAndStaysInsideTheMeasuredBox) {
    render::Box ink[2];
    Vector2F measured[2];
    for (int i = 0; i < 2; ++i) {
        Picture picture(400, 120);
        const float scale = static_cast<float>(i + 1);
        picture.canvas.SetColor(kWhite);
        picture.canvas.SetPosition({10, 20});
        picture.canvas.DrawString("6000.0 Graph", scale, scale, false, false);
        ink[i] = picture.Ink();
        measured[i] = picture.canvas.GetStringSize("6000.0 Graph", scale, scale);
        EXPECT_GE(ink[i].x, 10);
        EXPECT_GE(ink[i].y, 20);
        EXPECT_LE(ink[i].Right(), 10 + host::SaturatingInt(std::ceil(measured[i].X)));
        EXPECT_LE(ink[i].Bottom(), 20 + host::SaturatingInt(std::ceil(measured[i].Y)));
    }
    EXPECT_NEAR(ink[1].w, 2 * ink[0].w, 3);
    EXPECT_NEAR(ink[1].h, 2 * ink[0].h, 3);
}

TEST(CairoReplayText, DropShadowAndWrapAtTheRightEdge) {
    const std::string text = "alpha beta gamma delta";
    const auto draw = [&](bool shadow, bool wrap, int x) {
        auto picture = std::make_unique<Picture>(300, 120);
        picture->canvas.SetColor(kWhite);
        picture->canvas.SetPosition({x, 10});
        picture->canvas.DrawString(text, 1.0f, 1.0f, shadow, wrap);
        return picture;
    };
    const auto plain = draw(false, false, 10), shadowed = draw(true, false, 10);
    EXPECT_EQ(shadowed->Ink().x, plain->Ink().x);
    EXPECT_EQ(shadowed->Ink().Right(), plain->Ink().Right() + 1);  // the shadow: one pixel right and down
    EXPECT_EQ(shadowed->Ink().Bottom(), plain->Ink().Bottom() + 1);

    const int lineHeight = host::SaturatingInt(Font()->LineHeight());
    const auto unwrapped = draw(false, false, 220), wrapped = draw(false, true, 220);
    EXPECT_LE(unwrapped->Ink().Bottom(), 10 + lineHeight + 1);
    EXPECT_GT(wrapped->Ink().Bottom(), 10 + 2 * lineHeight);  // three or four lines of 80 pixels
    EXPECT_LE(wrapped->Ink().Right(), 300);
    EXPECT_EQ(unwrapped->Ink().Right(), 300);  // runs off the edge
}

// [SECTION] Tee and a real graph through the host

struct DrawnBox {
    Vector2 position, size;
    LinearColor color;
};

// The FillBox calls of a recorded frame, with the position and colour in force for each.
std::vector<DrawnBox> FilledBoxes(const std::vector<CanvasCall>& calls) {
    std::vector<DrawnBox> boxes;
    Vector2 position;
    LinearColor color;
    for (const CanvasCall& call : calls) {
        const auto at = [&](int i) { return call.px[i]; };
        if (call.op == CanvasCall::Op::SetColor) color = {call.f[0], call.f[1], call.f[2], call.f[3]};
        if (call.op == CanvasCall::Op::SetPosition) position = {at(0), at(1)};
        if (call.op == CanvasCall::Op::FillBox) boxes.push_back({position, {at(0), at(1)}, color});
    }
    return boxes;
}

// A picture painted frame after frame repaints only what changed, and shows what a whole repaint
// of the frame shows, pixel for pixel: moving, growing and vanishing drawing, text and the scene
// (gone for one frame, then back). Leading calls that stay the same (a panel and its title) and
// last ones (a legend, one line close under the clock) are painted once into the picture's base,
// unless something painted after them every frame reaches them (a dimmed screen is painted over
// the scene, the outline over what changes): either way the picture is the same.
TEST(FrameImage, RepaintingWhatChangedEqualsAWholeRepaint) {
    const render::PixelBox panel{5, 320, 150, 30};    // clear of the rest, left of the mini-map
    const render::PixelBox legend{615, 120, 20, 16};  // right of the rest, above the mini-map
    struct Case {
        const char* name;
        render::PixelBox lead;  // the leading box the calls draw every frame
        bool baked;             // painted into the base rather than every frame
    };
    for (const Case& c : {Case{"a panel", panel, true}, Case{"a dimmed screen", {0, 0, 640, 360}, false}}) {
        SCOPED_TRACE(c.name);
        support::SceneState state;
        state.clock = 123.0;
        state.cars.push_back({"Blue 1", 0, true, true, {1000, -2000, 17}, 0.5f, {{900, -2100, 17}, {1000, -2000, 17}}});
        FrameImage kept(640, 360, Font());
        for (int frame = 0; frame < 12; ++frame) {
            host::Canvas canvas(render::FontMetrics(Font()), 640, 360);
            canvas.BeginFrame(static_cast<std::uint64_t>(frame));
            // The leading calls, the same but for one frame, whose colour stops them leading.
            canvas.SetColor(frame == 9 ? LinearColor{90, 40, 40, 90} : LinearColor{40, 40, 90, 90});
            canvas.SetPosition({c.lead.x, c.lead.y});
            canvas.FillBox({c.lead.w, c.lead.h});
            canvas.SetPosition({c.lead.x + 4, c.lead.y + 4});
            canvas.DrawString("panel", 1.5f, 1.5f, true, false);
            if (frame % 5 != 4) {  // every fifth frame draws nothing more
                canvas.SetColor({255, 60, 20, 200});
                canvas.SetPosition({20 + 30 * frame, 40});
                canvas.FillBox({60 + 10 * frame, 25});
                canvas.SetPosition({10, 300 - 20 * frame});
                canvas.DrawString("frame " + std::to_string(frame), 1.0f + 0.25f * static_cast<float>(frame), 2.0f,
                                  true, false);
                canvas.DrawLine({600, 10}, {600 - 40 * frame, 10 + 25 * frame}, 3.0f);
                if (frame == 6) {  // once over the legend: it must be painted over this again
                    canvas.SetPosition({605, 110});
                    canvas.FillBox({30, 30});
                }
            }
            // The last calls, the same every frame: a legend clear of the rest, then an outline
            // over what changes (painted every frame: it must stay over the rest).
            canvas.SetColor({200, 200, 255, 230});
            canvas.SetPosition({legend.x, legend.y});
            canvas.DrawString("key", 1.0f, 1.0f, true, false);
            canvas.SetPosition({300, 33});  // just below the clock, painted every frame, and its ink margin
            canvas.DrawString("under the clock", 1.0f, 1.0f, true, false);
            canvas.SetPosition({15, 35});
            canvas.DrawBox({560, 60});
            state.ball = {static_cast<float>(300 * frame), 0, 93};
            state.time = frame / 60.0;
            const support::ScenePicture scene = support::BuildScene(state, 640, 360, render::SceneMeasure(Font()));
            const support::ScenePicture* shown = frame == 8 ? nullptr : &scene;
            kept.Paint(canvas.Current(), shown);
            FrameImage whole(640, 360, Font());
            whole.Paint(canvas.Current(), shown);
            // Whole repaints: the first frame; the second and the one after the scene came back, which
            // paint the arena under the rest once; the frame without the scene, and the one it comes
            // back in (the whole arena moves in). A dimmed screen repaints everything every frame.
            if (c.baked && frame != 0 && frame != 1 && frame != 8 && frame != 9 && frame != 10) {
                ASSERT_FALSE(kept.Changed().empty());
                EXPECT_LT(kept.Changed().front().w * kept.Changed().front().h, 640 * 360) << "frame " << frame;
            }
            // Baked from the second frame until the one that changes them (the first frames' text
            // reaches the panel; the eighth is a whole repaint), the legend until the sixth.
            if (c.baked && frame >= 3 && frame <= 7) {
                for (const render::PixelBox& box : kept.Changed()) {
                    for (const render::PixelBox& still : frame < 6 ? std::vector{panel, legend} : std::vector{panel}) {
                        EXPECT_FALSE(box.x < still.x + still.w && still.x < box.x + box.w &&
                                     box.y < still.y + still.h && still.y < box.y + box.h)
                            << "frame " << frame << " repainted the baked box at " << still.x << "," << still.y;
                    }
                }
            }
            const int stride = cairo_image_surface_get_stride(whole.Surface());
            ASSERT_EQ(
                std::memcmp(cairo_image_surface_get_data(kept.Surface()), cairo_image_surface_get_data(whole.Surface()),
                            static_cast<std::size_t>(stride) * 360),
                0)
                << "frame " << frame;
        }
    }
}

// A video that converts only the boxes that changed is the video that converts every frame whole:
// the same encoder input, so the same bytes.
TEST(VideoWriter, ConvertingOnlyWhatChangedGivesTheSameVideo) {
    const fs::path folder = fs::temp_directory_path() / ("trendora-video-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto write = [&](const std::string& name, bool boxes) {
        auto opened = render::VideoWriter::Open(folder / name, 320, 180, 60, 1);
        EXPECT_TRUE(opened) << (opened ? "" : opened.Error());
        if (!opened) return std::string();
        std::unique_ptr<render::VideoWriter> video = std::move(*opened);
        FrameImage image(320, 180, Font());
        for (int frame = 0; frame < 20; ++frame) {
            host::Canvas canvas(render::FontMetrics(Font()), 320, 180);
            canvas.BeginFrame(static_cast<std::uint64_t>(frame));
            canvas.SetColor({255, 200, 0, 255});
            canvas.SetPosition({5 + 7 * frame, 3 + 5 * frame});  // odd places: boxes off the grid
            canvas.FillBox({31, 17});
            canvas.DrawString(std::to_string(frame), 1.5f, 1.5f, true, false);
            image.Paint(canvas.Current());
            const host::Result<> added =
                video->AddFrame(image.Surface(), boxes ? image.Changed() : std::vector<render::PixelBox>{});
            EXPECT_TRUE(added) << added.Error();
        }
        const host::Result<> closed = video->Close();
        EXPECT_TRUE(closed) << closed.Error();
        return ReadFile(folder / name);
    };
    const std::string whole = write("whole.mp4", false), boxes = write("boxes.mp4", true);
    fs::remove_all(folder);
    ASSERT_FALSE(whole.empty());
    EXPECT_TRUE(whole == boxes) << "the videos differ";
}

// A view scaled again only where the picture changed is the view scaled whole, pixel for pixel:
// shrunk (libyuv's bilinear and box paths), cropped as it is, and grown.
TEST(ViewScaler, ScalingWhatChangedEqualsAWholeScale) {
    struct Case {
        render::PixelBox view;
        int width, height;
    };
    for (const Case& c :
         {Case{{0, 0, 640, 360}, 427, 240}, Case{{0, 0, 640, 360}, 320, 180}, Case{{13, 21, 600, 300}, 150, 75},
          Case{{13, 21, 600, 300}, 600, 300}, Case{{100, 50, 300, 200}, 450, 300}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        support::SceneState state;
        FrameImage image(640, 360, Font());
        render::ViewScaler kept(c.view, c.width, c.height);
        for (int frame = 0; frame < 8; ++frame) {
            host::Canvas canvas(render::FontMetrics(Font()), 640, 360);
            canvas.BeginFrame(static_cast<std::uint64_t>(frame));
            canvas.SetColor({255, 200, 0, 255});
            canvas.SetPosition({5 + 37 * frame, 3 + 25 * frame});
            canvas.FillBox({31, 17});
            canvas.DrawString(std::to_string(frame), 1.5f, 1.5f, true, false);
            canvas.DrawLine({600, 10}, {600 - 40 * frame, 10 + 25 * frame}, 1.0f);
            state.ball = {static_cast<float>(300 * frame), static_cast<float>(-500 * frame), 93};
            const support::ScenePicture scene = support::BuildScene(state, 640, 360, render::SceneMeasure(Font()));
            image.Paint(canvas.Current(), &scene);
            kept.Update(image.Surface(), image.Changed());
            render::ViewScaler whole(c.view, c.width, c.height);
            whole.Update(image.Surface(), {});
            if (frame > 1 && c.width <= c.view.w) {  // the second frame paints the arena into the base
                ASSERT_FALSE(kept.Changed().empty());
                EXPECT_LT(kept.Changed().front().w * kept.Changed().front().h, c.width * c.height) << "frame " << frame;
            }
            const int stride = cairo_image_surface_get_stride(whole.Surface());
            for (int y = 0; y < c.height; ++y) {
                const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * stride;
                ASSERT_EQ(std::memcmp(cairo_image_surface_get_data(kept.Surface()) + row,
                                      cairo_image_surface_get_data(whole.Surface()) + row,
                                      static_cast<std::size_t>(c.width) * 4),
                          0)
                    << "frame " << frame << ", row " << y;
            }
        }
    }
}

class RealGraph : public HostTest {
protected:
    RealGraph()
        : session_(sim::SessionControl::Install(Host().Console(), Host().Frames())),
          image_(1920, 1080, Font(), Backdrop::Transparent) {
        measure_ = render::FontMetrics(Font());
        Run("plugin load Trendora");
        Run("plugin load TrendoraExamples");
        session_->SetPaused(true);  // the car and the ball stay where a test puts them; input goes on
        Host().Outputs().OnFrame([this](const host::Frame& frame) { image_.Paint(frame); });
    }

    std::shared_ptr<sim::SessionControl> session_;
    FrameImage image_;
};

TEST_F(RealGraph, BarGraphBackgroundOutlineAndBarInPixels) {
    Host().Frames().Session().CarState().location = {1500, 0, 17};
    Host().Frames().Session().BallState().location = {0, 0, 93};
    Run("GRAPHTEST 1");
    Host().Frames().RunFrames(3);
    const std::vector<DrawnBox> boxes = FilledBoxes(Host().Outputs().LastFrame().calls);
    ASSERT_GE(boxes.size(), 2u) << "the graph library drew no background and bar";

    // The background: grey at the background opacity, exactly where the calls put it.
    const DrawnBox& background = boxes[0];
    const int left = background.position.X, top = background.position.Y;
    const int width = background.size.X, height = background.size.Y;
    const Rgba inside = image_.PixelAt(left + 1, top + 1);
    EXPECT_EQ(inside.r, 100);
    EXPECT_NEAR(inside.a, background.color.A, 1.0);
    // The outline: two pixels outside the background on every side, the pixel between untouched.
    EXPECT_GT(image_.PixelAt(left - 2, top + height / 2).a, 200);
    EXPECT_GT(image_.PixelAt(left + width + 1, top + height / 2).a, 200);
    EXPECT_EQ(image_.PixelAt(left - 1, top + height / 2).a, 0);
    EXPECT_EQ(image_.PixelAt(left - 3, top + height / 2).a, 0);

    // The bar: from the left edge to its length, the next pixel back to the background.
    const DrawnBox& bar = boxes[1];
    ASSERT_GT(bar.size.X, 2);
    const int barY = bar.position.Y + bar.size.Y / 2;
    const Rgba start = image_.PixelAt(bar.position.X, barY),
               end = image_.PixelAt(bar.position.X + bar.size.X - 1, barY);
    EXPECT_EQ(start, end);
    EXPECT_GT(start.a, inside.a);
    EXPECT_EQ(image_.PixelAt(bar.position.X + bar.size.X, barY).a, inside.a);
}

// [SECTION] Settings window

std::optional<double> NoCvars(const std::string&) { return std::nullopt; }

// A picture scaled for --scale 0.6667 keeps the look Cairo's own scaling gives it: the line graph
// over the scene, 1920x1080 to 1280x720.
TEST_F(RealGraph, AScaledPictureLooksAsCairoScalesIt) {
    session_->SetPaused(false);
    Run("GRAPHTEST 0");
    Host().Frames().RunFrames(240);
    FrameImage image(1920, 1080, Font());
    const support::ScenePicture scene =
        support::BuildScene(session_->Scene(), 1920, 1080, render::SceneMeasure(Font()));
    image.Paint(Host().Outputs().LastFrame(), &scene);
    render::ViewScaler scaled({0, 0, 1920, 1080}, 1280, 720);
    scaled.Update(image.Surface(), {});
    cairo_surface_t* cairo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1280, 720);
    cairo_t* cr = cairo_create(cairo);
    cairo_scale(cr, 1280.0 / 1920.0, 720.0 / 1080.0);
    cairo_set_source_surface(cr, image.Surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(cairo);
    double total = 0;
    const unsigned char *ours = cairo_image_surface_get_data(scaled.Surface()),
                        *theirs = cairo_image_surface_get_data(cairo);
    const int stride = cairo_image_surface_get_stride(cairo);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280 * 4; ++x) {
            if (x % 4 != 3) total += std::abs(ours[y * stride + x] - theirs[y * stride + x]);
        }
    }
    cairo_surface_destroy(cairo);
    EXPECT_LE(total / (1280.0 * 720 * 3), 2.0) << "the mean difference in levels";
}

TEST(SettingsLayout, RowsSameRowSpacingAndSections) {
    std::vector<host::PageProblem> problems;
    const host::SettingsPage page = host::ParseSettingsPage("T.set",
                                                            "Title\n"
                                                            "1|On|a\n"
                                                            "7|\n"
                                                            "1|Off|b\n"
                                                            "\n"
                                                            "9|Heading\n"
                                                            "10|!a\n"
                                                            "9|hidden while a is on\n"
                                                            "11|\n"
                                                            "10|a\n"
                                                            "10|!b\n"
                                                            "5|Shown|b|-10|10\n"
                                                            "11|\n"
                                                            "10|missing\n"
                                                            "9|never\n"
                                                            "11|\n"
                                                            "11|\n"
                                                            "8|\n"
                                                            "4|Float|f|0|1\n"
                                                            "0|Go|GRAPHTEST 0\n"
                                                            "7|\n"
                                                            "9|\n",
                                                            problems);
    ASSERT_TRUE(problems.empty());
    const render::CvarLookup cvars = [](const std::string& name) -> std::optional<double> {
        if (name == "a") return 1;
        if (name == "b") return 0;
        if (name == "f") return 0.25;
        return std::nullopt;
    };
    const render::LayoutStyle style;
    const render::SettingsLayout layout = render::LayoutSettingsPage(page, cvars, host::MonospaceMetrics, style);
    std::vector<std::string> captions;
    for (const auto& widget : layout.widgets) captions.push_back(widget.caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"Title", "On", "Off", "Heading", "Shown", "", "Float", "Go", ""}));

    const auto& w = layout.widgets;
    const int frame = 16 + 2 * style.framePaddingY;
    EXPECT_EQ(w[0].part, render::Part::TitleTab);
    EXPECT_EQ(w[0].box, (render::Box{12, 12, 5 * 8 + 16, frame}));
    // Same row: "Off" right of "On" (check square, spacing, two characters).
    EXPECT_TRUE(w[1].checked);
    EXPECT_FALSE(w[2].checked);
    EXPECT_EQ(w[2].box.y, w[1].box.y);
    EXPECT_EQ(w[2].box.x, w[1].box.Right() + style.spacingX);
    // An empty line: a row's spacing plus the blank.
    EXPECT_EQ(w[3].box.y, w[1].box.Bottom() + style.spacingY + style.blankLine);
    // The integer slider inside two open sections.
    EXPECT_EQ(w[4].part, render::Part::IntSlider);
    EXPECT_EQ(w[4].valueText, "0");
    EXPECT_FLOAT_EQ(w[4].fraction, 0.5f);
    EXPECT_EQ(w[5].part, render::Part::Separator);
    EXPECT_EQ(w[6].valueText, "0.250");
    EXPECT_FLOAT_EQ(w[6].fraction, 0.25f);
    // "9|" beside the button: an empty text on the button's row.
    EXPECT_EQ(w[8].box.w, 0);
    EXPECT_EQ(w[8].box.x, w[7].box.Right() + style.spacingX);
    EXPECT_EQ(layout.height, w[7].box.Bottom() + style.padding);

    // Without cvars the sliders say so and the checkboxes are off.
    const render::SettingsLayout bare = render::LayoutSettingsPage(page, NoCvars, host::MonospaceMetrics);
    EXPECT_TRUE(bare.widgets[1].missing);
    EXPECT_FALSE(bare.widgets[1].checked);
}

TEST(SettingsLayout, Conditions) {
    const render::CvarLookup cvars = [](const std::string& name) -> std::optional<double> {
        if (name == "on") return 1;
        if (name == "off") return 0;
        return std::nullopt;
    };
    struct Case {
        std::string condition;
        bool holds;
    };
    const Case cases[] = {{"on", true},   {"!on", false},  {"off", false},
                          {"!off", true}, {"gone", false}, {"!gone", true}};
    for (const Case& c : cases) EXPECT_EQ(render::ConditionHolds(c.condition, cvars), c.holds) << c.condition;
}

class SettingsPicture : public HostTest {
protected:
    SettingsPicture() : HostTest({"Trendora"}) {
        Run("plugin load Trendora");
        Run("cl_settings_refreshplugins");
    }
    const host::SettingsPage& GraphsPage() {
        for (const auto& page : Host().Cvars().SettingsPages()) {
            if (page.file == "Z_Trendora_Z.set") return page;
        }
        throw std::runtime_error("no GRAPHS page");
    }
    render::SettingsLayout Layout() {
        return render::LayoutSettingsPage(GraphsPage(), render::HostCvars(Host().Cvars()), render::FontMetrics(Font()));
    }
    static const render::LaidWidget* Find(const render::SettingsLayout& layout, const std::string& caption) {
        for (const auto& widget : layout.widgets) {
            if (widget.caption == caption) return &widget;
        }
        return nullptr;
    }
};

TEST_F(SettingsPicture, MinValueSliderShowsOnlyWhileTheLockIsOff) {
    Run("GraphToggleSliderInvert 1");
    const render::SettingsLayout locked = Layout();
    EXPECT_EQ(Find(locked, "Min Value"), nullptr);
    ASSERT_NE(Find(locked, "Lock sliders inverted"), nullptr);
    EXPECT_TRUE(Find(locked, "Lock sliders inverted")->checked);

    Run("GraphToggleSliderInvert 0");
    Run("Graph_MinVal -1500");
    const render::SettingsLayout open = Layout();
    const render::LaidWidget* min = Find(open, "Min Value");
    ASSERT_NE(min, nullptr);
    EXPECT_EQ(min->part, render::Part::FloatSlider);
    EXPECT_EQ(min->valueText, "-1500.000");
    EXPECT_EQ(min->lowText, "-40000");
    EXPECT_GT(min->box.y, Find(open, "Lock sliders inverted")->box.y);
    EXPECT_LT(min->box.y, Find(open, "Max Value")->box.y);
    EXPECT_EQ(open.height - locked.height, min->box.h + render::LayoutStyle{}.spacingY);

    // In the picture: the slider's track where the layout put it, its grab a fifth of the way along
    // (-1500 of -40000..40000 is 0.48), the window's grey just below the last widget.
    host::Canvas canvas(render::FontMetrics(Font()), open.width, open.height);
    FrameImage picture(open.width, open.height, Font(), Backdrop::Window);
    picture.Paint(canvas.Current());
    const Rgba window = picture.PixelAt(min->frame.x + 3, min->frame.y + 3);
    render::DrawSettingsLayout(canvas, open);
    picture.Paint(canvas.Current());
    const Rgba track = picture.PixelAt(min->frame.x + 2, min->frame.y + 1);
    EXPECT_NE(track, window);
    EXPECT_GT(track.b, track.r);
    const int grabX = min->frame.x + 2 + host::SaturatingInt(0.48 * (min->frame.w - 16)) + 6;
    EXPECT_GT(picture.PixelAt(grabX, min->frame.Bottom() - 3).b, 200);
    EXPECT_EQ(picture.PixelAt(min->frame.x, open.height - 2), window);
}

TEST_F(SettingsPicture, WritesOnePicturePerPage) {
    const fs::path folder = home_.Path() / "pictures" / "deep";
    const host::Report result = render::WriteSettingsPictures(Host().Cvars(), folder, Font());
    EXPECT_TRUE(result.failures.empty());
    ASSERT_EQ(result.written.size(), Host().Cvars().SettingsPages().size());
    const fs::path file = folder / "settings-Z_Trendora_Z.png";
    EXPECT_EQ(result.written.back(), file.string());
    cairo_surface_t* read = cairo_image_surface_create_from_png(file.c_str());
    EXPECT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_height(read), Layout().height);
    cairo_surface_destroy(read);
}

// [SECTION] Files

TEST(FrameFiles, NamesAndPngRoundTrip) {
    EXPECT_EQ(render::FrameFileName(123, "png"), "frame-000123.png");
    EXPECT_EQ(render::FrameFileName(12345678, "svg"), "frame-12345678.svg");

    Picture picture(40, 30);
    picture.Box({10, 200, 30, 128}, {5, 5}, {10, 10});
    const std::vector<std::uint8_t> png = render::EncodePng(picture.Image().Surface());
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    const fs::path file = fs::temp_directory_path() / ("trendora-render-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(render::WritePng(picture.Image().Surface(), file).Ok());
    // Read back by Cairo's own reader: the same pixels, translucent and opaque.
    const auto readBack = [&](const Picture& written, int x, int y) {
        cairo_surface_t* read = cairo_image_surface_create_from_png(file.c_str());
        EXPECT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, cairo_image_surface_get_data(read) + y * cairo_image_surface_get_stride(read) + x * 4, 4);
        cairo_surface_destroy(read);
        const Rgba expected = written.At(x, y);
        const std::uint32_t a = expected.a;
        const auto premultiplied = [&](std::uint32_t c) { return (c * a + 127) / 255; };
        return pixel ==
               (a << 24 | premultiplied(expected.r) << 16 | premultiplied(expected.g) << 8 | premultiplied(expected.b));
    };
    EXPECT_TRUE(readBack(picture, 7, 7));
    Picture arena(40, 30, Backdrop::Arena);
    arena.Box({10, 200, 30, 128}, {5, 5}, {10, 10});
    ASSERT_TRUE(render::WritePng(arena.Image().Surface(), file).Ok());
    EXPECT_TRUE(readBack(arena, 7, 7));
    EXPECT_TRUE(readBack(arena, 30, 20));
    fs::remove(file);
    EXPECT_FALSE(render::WritePng(picture.Image().Surface(), "/nonexistent/folder/x.png").Ok());
}

// Reads a GIF back: its size, frames and delays, and the screen after the last frame.
struct DecodedGif {
    int width = 0, height = 0;
    std::vector<int> delays;
    std::vector<std::array<int, 4>> boxes;  // of the images: left, top, width, height
    std::vector<std::uint32_t> screen;      // 0xRRGGBB
};

DecodedGif Decode(const fs::path& file) {
    DecodedGif decoded;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        if (gif) DGifCloseFile(gif, &error);
        return decoded;
    }
    decoded.width = gif->SWidth;
    decoded.height = gif->SHeight;
    decoded.screen.assign(static_cast<std::size_t>(decoded.width) * decoded.height, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control;
        DGifSavedExtensionToGCB(gif, i, &control);
        decoded.delays.push_back(control.DelayTime);
        decoded.boxes.push_back(
            {image.ImageDesc.Left, image.ImageDesc.Top, image.ImageDesc.Width, image.ImageDesc.Height});
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        for (int y = 0; y < image.ImageDesc.Height; ++y) {
            for (int x = 0; x < image.ImageDesc.Width; ++x) {
                const int index = image.RasterBits[y * image.ImageDesc.Width + x];
                if (index == control.TransparentColor) continue;  // the pixel stays as it was
                const GifColorType c = map->Colors[index];
                decoded.screen[static_cast<std::size_t>(y + image.ImageDesc.Top) * decoded.width + x +
                               image.ImageDesc.Left] =
                    std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue;
            }
        }
    }
    DGifCloseFile(gif, &error);
    return decoded;
}

TEST(GifWriter, HalvesFramesMergesRepeatsAndKeepsColours) {
    const fs::path file = fs::temp_directory_path() / ("trendora-render-" + std::to_string(::getpid()) + ".gif");
    // Each added picture shows the calls so far.
    host::Canvas canvas(render::FontMetrics(Font()), 200, 100);
    FrameImage image(200, 100, Font());
    const auto picture = [&] {
        image.Paint(canvas.Current());
        return image.Surface();
    };
    {
        render::GifWriter gif(file, 200, 100, 2, 5);
        canvas.BeginFrame(0);
        gif.AddFrame(picture());
        gif.AddFrame(picture());  // unchanged: the first frame shows twice as long
        canvas.SetColor({255, 0, 0, 255});
        canvas.SetPosition({20, 20});
        canvas.FillBox({40, 20});
        gif.AddFrame(picture());
        // Two far-apart changes: two blocks sharing the frame's time, the first for 2 hundredths.
        canvas.SetColor({0, 255, 0, 255});
        canvas.SetPosition({0, 0});
        canvas.FillBox({6, 6});
        canvas.SetPosition({190, 90});
        canvas.FillBox({10, 10});
        gif.AddFrame(picture());
        EXPECT_TRUE(gif.Close().Ok());
        EXPECT_EQ(gif.FramesWritten(), 4);
    }
    const DecodedGif decoded = Decode(file);
    fs::remove(file);
    EXPECT_EQ(decoded.width, 100);
    EXPECT_EQ(decoded.height, 50);
    EXPECT_EQ(decoded.delays, (std::vector<int>{10, 5, 2, 3}));
    EXPECT_EQ(decoded.boxes.back(), (std::array<int, 4>{95, 45, 5, 5}));  // the second block: its change only
    ASSERT_FALSE(decoded.screen.empty());
    EXPECT_EQ(decoded.screen[15 * 100 + 20], 0xFF0000u);  // the red box, at half size
    EXPECT_EQ(decoded.screen[1 * 100 + 1], 0x00FF00u);
    EXPECT_EQ(decoded.screen[49 * 100 + 99], 0x00FF00u);
    const Rgba backdrop = image.PixelAt(150, 80);
    const std::uint32_t shown = decoded.screen[40 * 100 + 75];
    EXPECT_NEAR(static_cast<int>(shown >> 16), backdrop.r, 6);
    EXPECT_NEAR(static_cast<int>(shown & 0xFF), backdrop.b, 6);

    render::GifWriter unwritable("/nonexistent/folder/x.gif", 10, 10, 1, 5);
    unwritable.AddFrame(image.Surface());  // another size
    EXPECT_FALSE(unwritable.Close().Ok());
}

TEST(GifWriter, MedianCutFindsTheColoursPresent) {
    EXPECT_TRUE(render::MedianCut({}, 8).empty());
    EXPECT_EQ(render::MedianCut({0x102030, 0x102030}, 8), (std::vector<render::PaletteColor>{{16, 32, 48}}));
    const auto two = render::MedianCut({0x000000, 0x000000, 0xFF0000, 0xFF0000}, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NE(std::find(two.begin(), two.end(), render::PaletteColor{255, 0, 0}), two.end());
    EXPECT_EQ(render::MedianCut({0x000000, 0x0000FF}, 1), (std::vector<render::PaletteColor>{{0, 0, 128}}));
}

}  // namespace
}  // namespace trendora::testing
