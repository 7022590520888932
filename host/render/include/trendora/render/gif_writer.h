// An animated GIF of a run, kept small: frames shrunk by a whole factor (box filter), one palette
// for the whole file, and per frame only the rectangle that changed, its unchanged pixels
// transparent (so they compress to nearly nothing).
// - The palette: one for the whole file, grown as the run goes. The first frame's colours (the
//   backdrop and the scene) take at most half of it by a median cut; a later frame whose flat areas
//   (pixels like their neighbour) lie more than a few levels from every entry, or whose other pixels
//   lie far from them, gets entries of its own for them (a median cut of those pixels), each frame
//   at most a quarter of what is left, so colours drawn later (a graph's background, a bar) keep
//   room. Entries never change once used; the file's colour table is written at Close, in place of
//   the header's. An output that cannot be rewritten (a pipe) keeps the first frame's cut with a
//   4 x 6 x 4 colour cube for whatever is drawn later. Index 255 is the transparent one. No
//   dithering. giflib's own quantiser (GifQuantizeBuffer) fits one image into a palette of its own;
//   it leaves no room for colours drawn later nor for the transparent index, so it is not used.
// - Where two far-apart regions change (the graph and the mini-map), a frame is two image blocks,
//   each the box of its region's change: the first shows for 2 hundredths (browsers stretch a
//   block of 0 or 1 to 10), the second for the rest of the frame's time. Players show them in turn,
//   so the run's timing holds; FramesWritten counts blocks, as decoders do.
// - A frame equal to the one before lengthens that frame's delay instead of adding a frame.
// - Add frames between Open and Close; Close writes the file's end. Nothing throws.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trendora/host/result.h"

struct GifFileType;

namespace trendora::render {

struct PaletteColor {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const PaletteColor&) const = default;
};

// Median cut of 0xRRGGBB pixels into at most `count` colours (fewer when fewer are present).
std::vector<PaletteColor> MedianCut(const std::vector<std::uint32_t>& pixels, std::size_t count);

class GifWriter {
public:
    // shrink: 1 keeps the size, 2 halves it, ...; delay: hundredths of a second per added frame.
    GifWriter(std::filesystem::path file, int width, int height, int shrink, int delay);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Adds the image (RGB24 or ARGB32 of the size given above) as the next frame.
    void AddFrame(cairo_surface_t* image);
    // Writes what is pending and the end of the file; the first failure of the GIF, if any.
    host::Result<> Close();

    int Width() const { return width_; }  // of the GIF
    int Height() const { return height_; }
    int FramesWritten() const { return framesWritten_; }

private:
    struct Block {
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<std::uint8_t> indices;  // w x h
        bool transparent = false;           // index 255 keeps the pixel below
    };
    struct Pending {
        int delay = 0;              // of the frame: its blocks share it
        std::vector<Block> blocks;  // one, or two far apart
    };
    struct PixelRect {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive
        long long Area() const { return static_cast<long long>(x1 - x0 + 1) * (y1 - y0 + 1); }
    };

    std::vector<std::uint32_t> Shrink(cairo_surface_t* image) const;
    void Start(const std::vector<std::uint32_t>& pixels);
    // The palette's entry for the colour, and whether it serves it (within a few levels); cached
    // per 18-bit colour until the palette grows.
    std::uint8_t Index(std::uint32_t rgb, bool* served = nullptr, bool* roughlyServed = nullptr);
    // The frame's indices; new entries first when its colours call for them.
    std::vector<std::uint8_t> Indices(const std::vector<std::uint32_t>& pixels);
    bool Grow(const std::vector<std::uint32_t>& unserved);
    std::vector<std::uint8_t> ColourTable() const;  // 256 entries, R G B each
    // The box of the pixels inside `within` that differ from the screen; nullopt when none do.
    std::optional<PixelRect> ChangedIn(const std::vector<std::uint8_t>& indices, const PixelRect& within) const;
    std::optional<std::pair<PixelRect, PixelRect>> SplitChange(const std::vector<std::uint8_t>& indices,
                                                               const PixelRect& box) const;
    Block Cut(const std::vector<std::uint8_t>& indices, const PixelRect& box) const;
    void Flush();
    void Fail(const std::string& what);
    host::Result<> Status() const;
    static std::string WriteFailure(int gifError);

    std::filesystem::path file_;
    int sourceWidth_, sourceHeight_, shrink_, width_, height_, delay_;
    GifFileType* gif_ = nullptr;
    bool started_ = false;
    bool closed_ = false;
    std::string error_;
    std::vector<PaletteColor> palette_;
    bool growing_ = false;               // the palette grows; its table is written at Close
    int patch_ = -1;                     // the file, kept open to write the colour table at Close
    std::vector<std::uint16_t> lookup_;  // 18-bit colour -> palette index + 1 and how well; 0 while not yet known
    std::vector<std::uint8_t> screen_;   // the indices the viewer shows after the frames so far
    Pending pending_;
    bool hasPending_ = false;
    int framesWritten_ = 0;
};

}  // namespace trendora::render
