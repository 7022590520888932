// Canvases that draw what plug-ins ask for with Cairo: into an image (CairoCanvas) or into one SVG
// file per chosen frame (SvgCanvas). Both measure text with the font's metrics (see font.h).
// - Geometry is whole pixels: a box covers the pixels from its position up to, not including,
//   position + size; a 1-pixel line from A to B covers the pixels from A up to B (end excluded).
// - Boxes of negative size cover the rectangle they span; boxes of zero size draw nothing.
// - Each frame starts on the backdrop with the colour opaque white and the position (0, 0).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "trendora/host/canvas.h"
#include "trendora/host/scene.h"
#include "trendora/render/font.h"

namespace trendora::render {

enum class Backdrop : std::uint8_t {
    kArena,        // a dark arena with faint field lines: a frame reads as an overlay on a game screen
    kTransparent,  // nothing: each pixel holds exactly the colour and alpha the calls drew
    kWindow,       // the settings window's plain dark grey
};

// Paints the backdrop over the whole of a w x h context (kArena: the host's backdrop description).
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

// The canvas operations on a Cairo context that a subclass provides per frame.
// - SetScene: the host's scene (trendora/host/scene_picture.h) is drawn over the backdrop at each
//   frame's start, from the state the source gives then; without a source, the backdrop only.
// - DrawnBox: once TrackDrawnBox is on, the pixels the calls of the frame so far cover, clipped to
//   the screen (also on frames a canvas does not draw).
class CairoCanvasBase : public host::Canvas {
public:
    using SceneSource = std::function<host::SceneState()>;

    ~CairoCanvasBase() override = default;

    void SetColor(LinearColor color) final;
    void SetPosition(Vector2 position) final;
    void DrawString(const std::string& text) final;
    void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrap) final;
    Vector2F GetStringSize(const std::string& text, float xScale, float yScale) final;
    void FillBox(Vector2 size) final;
    void DrawBox(Vector2 size) final;
    void DrawLine(Vector2 from, Vector2 to) final;
    void DrawLine(Vector2 from, Vector2 to, float width) final;

    int Width() const { return width_; }
    int Height() const { return height_; }
    const TextFont& Font() const { return *font_; }

    void SetScene(SceneSource scene) { scene_ = std::move(scene); }
    // Keeps the drawn box from now on (off by default: it measures every text).
    void TrackDrawnBox() { trackDrawn_ = true; }
    std::optional<PixelBox> DrawnBox() const;

protected:
    CairoCanvasBase(int width, int height, std::shared_ptr<const TextFont> font);
    // The context calls draw on until the next Target; null draws nothing (measuring still works).
    void Target(cairo_t* cr);
    void ResetState();  // also forgets the drawn box
    // Draws the scene, when there is one, on the context.
    void PaintSceneOn(cairo_t* cr) const;

private:
    void SetSource(double alphaFactor = 1.0);
    void Cover(double x0, double y0, double x1, double y1);
    void Text(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrap);

    int width_;
    int height_;
    std::shared_ptr<const TextFont> font_;
    cairo_t* cr_ = nullptr;
    double red_ = 1, green_ = 1, blue_ = 1, alpha_ = 1;
    Vector2 position_;
    SceneSource scene_;
    double drawn_[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 of what the frame's calls covered
    bool drawnAny_ = false;
    bool trackDrawn_ = false;
};

// Draws into a width x height image; the picture of the last frame stays until the next begins.
// - DrawOnly picks the frames that are drawn (all by default); on the others the canvas only
//   measures text, so one tee can feed it every frame at little cost.
// - OnFrameEnd hears of every frame's end: the picture when the frame was drawn, else null.
class CairoCanvas final : public CairoCanvasBase {
public:
    using FrameFilter = std::function<bool(std::uint64_t frame)>;
    using FrameEnd = std::function<void(std::uint64_t frame, cairo_surface_t* pictureOrNull)>;

    explicit CairoCanvas(int width, int height, std::shared_ptr<const TextFont> font = DefaultFont(),
                         Backdrop backdrop = Backdrop::kArena);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    void BeginFrame(std::uint64_t frame) override;  // the backdrop, white, position (0, 0)
    void EndFrame() override;

    void DrawOnly(FrameFilter wanted) { wanted_ = std::move(wanted); }
    void OnFrameEnd(FrameEnd frameEnd) { frameEnd_ = std::move(frameEnd); }

    // ARGB32 premultiplied (transparent backdrop) or RGB24 (the others).
    cairo_surface_t* Surface() const { return surface_; }
    // The pixel's colour, not premultiplied; outside the image, all zero.
    Rgba PixelAt(int x, int y) const;

private:
    cairo_surface_t* surface_ = nullptr;
    cairo_surface_t* backdrop_ = nullptr;  // painted once, copied at every frame's start
    cairo_t* cr_ = nullptr;
    FrameFilter wanted_;
    FrameEnd frameEnd_;
    std::uint64_t frame_ = 0;
    bool drawing_ = true;
};

// Writes each frame that fileFor names (a path; nullopt skips the frame) as an SVG file.
class SvgCanvas final : public CairoCanvasBase {
public:
    using FileFor = std::function<std::optional<std::filesystem::path>(std::uint64_t frame)>;

    SvgCanvas(int width, int height, FileFor fileFor, std::shared_ptr<const TextFont> font = DefaultFont(),
              Backdrop backdrop = Backdrop::kArena);
    ~SvgCanvas() override;
    SvgCanvas(const SvgCanvas&) = delete;
    SvgCanvas& operator=(const SvgCanvas&) = delete;

    void BeginFrame(std::uint64_t frame) override;
    void EndFrame() override;

    // Later files show only this box of the screen, scaled by `scale` (the whole screen by default).
    void SetView(PixelBox box, double scale);

    // The first file that could not be written, with the reason; empty while all went well.
    const std::string& Error() const { return error_; }

private:
    void Close();

    FileFor fileFor_;
    Backdrop backdrop_;
    std::optional<PixelBox> view_;
    double scale_ = 1.0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::filesystem::path file_;
    std::string error_;
};

}  // namespace trendora::render
