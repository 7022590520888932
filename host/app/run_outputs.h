// What trendora-host draws to files: frames as PNG or SVG, an animated GIF, a video (MP4 or WebM)
// and pictures of the settings pages, each framed by the same crop and scale.
// - RunOutputs takes over the host's canvas while frames are wanted: one tee hands every call to
//   the host's own canvas (which still records every call) and to the picture canvases, and text
//   is measured with the real font. The canvas goes back when RunOutputs finishes.
// - The pictures show the host's scene (mini-map and clock) under the plug-ins' drawing unless the
//   options turn it off; recordings never contain it.
// - --crop graph: the box of the plug-ins' drawing in the first frame that has any, plus a margin,
//   fixed for the run; the pictures start with that frame.
// - A stop request (Ctrl-C, SIGTERM) ends the run at the next frame; Finish then closes every file
//   as a valid one and says the run stopped early.
// - Failures are reported as host notices ("--gif FILE: cannot write: reason"); nothing throws.
#pragma once

#include <cairo.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trendora/host/host.h"
#include "trendora/host/scene.h"
#include "trendora/host/tee_canvas.h"
#include "trendora/render/cairo_canvas.h"
#include "trendora/render/gif_writer.h"
#include "trendora/render/video_writer.h"

namespace trendora::app {

struct OutputOptions {
    int width = 1920;  // the screen's size in pixels, as the plug-ins see it (--size WxH)
    int height = 1080;
    std::filesystem::path pngFolder;                       // --png: frame-000123.png files
    std::filesystem::path svgFolder;                       // --svg: frame-000123.svg files
    std::filesystem::path gifFile;                         // --gif: the run as an animation
    std::filesystem::path videoFile;                       // --video: the run as MP4 (H.264) or WebM (VP9)
    std::filesystem::path settingsFolder;                  // --settings-png: settings-<page>.png at the end
    std::uint64_t every = 1;                               // --every K: PNG, SVG and video of every K-th frame
    std::map<std::uint64_t, std::filesystem::path> shots;  // --shot N:FILE: frame N as a PNG file
    bool cropGraph = false;                                // --crop graph
    std::optional<render::PixelBox> crop;                  // --crop X,Y,WxH
    double scale = 1.0;                                    // --scale F: every picture's size times F
    bool scene = true;                                     // --scene on|off

    bool WantsFrames() const {
        return !pngFolder.empty() || !svgFolder.empty() || !gifFile.empty() || !videoFile.empty() || !shots.empty();
    }
};

inline constexpr double kMinScale = 0.25, kMaxScale = 2.0;
inline constexpr int kCropMargin = 16;  // pixels around the plug-ins' drawing for --crop graph

// "1920x1080" -> {1920, 1080}; each side 1..8192; nullopt for anything else.
std::optional<std::pair<int, int>> ParseSize(std::string_view text);
// "330:out/line.png" -> {330, "out/line.png"}; nullopt without a frame number and a file.
std::optional<std::pair<std::uint64_t, std::filesystem::path>> ParseShot(std::string_view text);
// "X,Y,WxH" -> the box (X, Y at least 0; sides 1..8192); nullopt for anything else.
std::optional<render::PixelBox> ParseCropBox(std::string_view text);
// A number from 0.25 to 2; nullopt for anything else.
std::optional<double> ParseScale(std::string_view text);

// The box for --crop graph: the drawing's box plus the margin, clipped to the screen, with even
// sides when `even` (shrunk by a pixel where the screen leaves no room).
render::PixelBox GraphCrop(const render::PixelBox& drawn, int screenWidth, int screenHeight, bool even);

// Creates the folders a file goes in; the empty string, or "cannot write: reason".
std::string PrepareOutputFile(const std::filesystem::path& file);

class RunOutputs {
public:
    using SceneSource = render::CairoCanvasBase::SceneSource;

    // scene: the state the pictures show under the plug-ins' drawing (none: the backdrop only).
    RunOutputs(host::Host& host, OutputOptions options, SceneSource scene = {});
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // host.RunFrames(count), with the progress bar; Ctrl-C or SIGTERM stops it at the next frame,
    // and so does `stopWhen` when it says so after a frame. The frames run.
    std::uint64_t RunFrames(std::uint64_t count, const std::function<bool()>& stopWhen = {});
    // The signal that stopped RunFrames (SIGINT, SIGTERM), 0 when none did.
    int StoppedBy() const { return stoppedBy_; }
    // Closes every file and writes the settings pictures; reports files and failures as notices.
    // False when something could not be written.
    bool Finish();

    // The size of the pictures written, once known (with --crop graph: from the first drawn frame).
    std::optional<std::pair<int, int>> PictureSize() const;

private:
    bool Every(std::uint64_t frame) const { return frame % options_.every == 0; }
    bool WantsImage(std::uint64_t frame) const;
    void FrameEnd(std::uint64_t frame, cairo_surface_t* picture);
    void Emit(std::uint64_t frame, cairo_surface_t* picture);
    cairo_surface_t* Framed(cairo_surface_t* picture);
    void SetView(const render::PixelBox& box);
    bool PrepareFolder(const std::string& option, const std::filesystem::path& folder);
    void Fail(std::string error) { failures_.push_back(std::move(error)); }
    void CloseFiles(std::vector<std::string>& written);

    host::Host& host_;
    OutputOptions options_;
    std::unique_ptr<render::CairoCanvas> image_;  // PNG, GIF, video and shots
    std::unique_ptr<render::SvgCanvas> svg_;
    std::unique_ptr<render::GifWriter> gif_;
    std::unique_ptr<render::VideoWriter> video_;
    std::unique_ptr<host::TeeCanvas> tee_;
    host::Canvas* previous_ = nullptr;
    // The crop and its picture's size (scaled); unknown until --crop graph has seen a drawn frame.
    std::optional<render::PixelBox> view_;
    int viewWidth_ = 0, viewHeight_ = 0;
    cairo_surface_t* framed_ = nullptr;  // the cropped and scaled picture, when it differs
    bool png_ = false, gifWanted_ = false, videoWanted_ = false;
    std::uint64_t gifStep_ = 1;
    std::uint64_t pngFrames_ = 0, svgFrames_ = 0;
    std::uint64_t lastFrame_ = 0;
    bool anyFrame_ = false;
    std::vector<std::string> shotsWritten_;
    std::vector<std::string> failures_;
    int stoppedBy_ = 0;
    bool finished_ = false;
};

}  // namespace trendora::app
