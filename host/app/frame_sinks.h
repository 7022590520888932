// The outputs of a run as sinks of its frames. The host hands each drawn frame, a value, to its
// sinks; none of them takes part in the drawing.
// - RecordFile (--record) takes the frame on the thread that draws.
// - The picture sinks (PNG and SVG files, the GIF, the video, shots) run on the outputs' worker
//   (run_outputs.h): Add for each frame they want, in order, then Finish once. A raster sink gets
//   the frame's picture, cropped and scaled, painted once for all of them; the SVG sink replays the
//   frame itself.
// - Finish reports what was written and what failed, one line each; nothing throws.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "trendora/host/canvas.h"
#include "trendora/host/result.h"
#include "trendora/render/replay.h"
#include "trendora/support/scene_picture.h"

namespace trendora::app {

// One frame as the picture outputs show it.
struct Picture {
    const host::Frame& frame;                      // the plug-ins' calls
    const render::TextFont& font;                  // their text's
    const support::ScenePicture* scene = nullptr;  // under them; null: the backdrop only
    render::PixelBox view;                         // the part of the screen shown
    double scale = 1.0;                            // pixels of the picture per pixel of the screen
    // The view's pixels (null for a frame no raster sink wants) and the boxes of it that may differ
    // from the picture before (the whole picture when every pixel may).
    cairo_surface_t* image = nullptr;
    std::vector<render::PixelBox> changed;
};

class PictureSink {
public:
    virtual ~PictureSink() = default;
    // Which frames the sink takes: fixed when it is made (the thread that draws asks too).
    virtual bool Wants(std::uint64_t frame) const = 0;
    virtual bool Raster() const { return true; }  // false: the sink replays the frame itself
    virtual void Add(const Picture& picture) = 0;
    // What the sink wrote and what failed, a line each.
    virtual host::Report Finish() = 0;
};

// Frame files frame-000123.png (.svg) of every `every`-th frame in a folder that exists.
std::unique_ptr<PictureSink> PngFiles(std::filesystem::path folder, std::uint64_t every);
std::unique_ptr<PictureSink> SvgFiles(std::filesystem::path folder, std::uint64_t every);
// An animated GIF of every `step`-th frame, each shown `delay` hundredths of a second; pictures at
// least 1280 wide are halved.
std::unique_ptr<PictureSink> GifFile(std::filesystem::path file, std::uint64_t step, int delay);
// A video (MP4 or WebM by the file's ending) of every `every`-th frame of a run drawn at `fps`.
std::unique_ptr<PictureSink> VideoFile(std::filesystem::path file, int fps, std::uint64_t every);
// The frames named, each as a PNG file.
std::unique_ptr<PictureSink> Shots(std::map<std::uint64_t, std::filesystem::path> shots);

// --record FILE: every frame's canvas calls as JSON Lines (FrameRecordLine), flushed per frame so
// that a run cut short keeps every frame it drew.
class RecordFile {
public:
    // Opens (truncates) the file, creating its folder; fails with "cannot write: reason" when it cannot.
    static host::Result<std::unique_ptr<RecordFile>> Open(const std::filesystem::path& file);

    void Add(const host::Frame& frame);
    // Closes the file; the failure names the option and the file.
    host::Report Finish();

private:
    RecordFile(std::filesystem::path file, std::FILE* out) : file_(std::move(file)), out_(out) {}

    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::filesystem::path file_;
    std::unique_ptr<std::FILE, Close> out_;
    std::string error_;
};

}  // namespace trendora::app
