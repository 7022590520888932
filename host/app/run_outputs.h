// What trendora-host draws to files: frames as PNG or SVG, an animated GIF, a video (MP4 or WebM)
// and pictures of the settings pages, each framed by the same crop and scale.
// - RunOutputs is a sink of the host's frames: the thread that draws copies each wanted frame (and
//   the scene's state) into a bounded queue and goes on; a worker paints the frame's picture once
//   for all the picture sinks (frame_sinks.h), which convert and encode it there. The queue makes
//   the drawing wait only when it is full; nothing drawn is dropped or reordered.
// - Text is measured for the plug-ins with the pictures' font (the host's TextMetrics), so what a
//   picture shows is laid out as the plug-ins measured it.
// - The pictures show the host's scene (mini-map and clock) under the plug-ins' drawing unless the
//   options turn it off; recordings never contain it.
// - --crop graph: the box of everything the plug-ins draw during the first simulated second after
//   their first drawing, plus a margin, clipped to the screen, and any part of the scene it reaches
//   (the clock, the mini-map) taken in whole; those frames are held until the box is known, and the
//   box then stays for the run. The pictures start with the first drawn frame.
// - Failures are reported as host notices ("--gif FILE: cannot write: reason"); nothing throws.
#pragma once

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

#include "trendora/host/host_console.h"
#include "trendora/host/host_cvars.h"
#include "trendora/host/host_frames.h"
#include "trendora/host/host_outputs.h"
#include "trendora/host/result.h"
#include "trendora/render/font.h"
#include "trendora/render/replay.h"
#include "trendora/support/scene.h"

namespace trendora::host {
class Host;
}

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

// The box for --crop graph: the drawing's box plus the margin, clipped to the screen, grown to take
// in whole (with the margin) every part of the scene it reaches (`parts`: the clock, the mini-map),
// with even sides when `even` (shrunk by a pixel where the screen leaves no room).
render::PixelBox GraphCrop(const render::PixelBox& drawn, const std::vector<render::PixelBox>& parts, int screenWidth,
                           int screenHeight, bool even);

// Creates the folders a file goes in; fails with "cannot write: reason".
host::Result<> PrepareOutputFile(const std::filesystem::path& file);

// The views of a host the outputs use: its frames to draw and take, its console for their notices,
// its cvars for the settings pictures. A Host gives them all.
struct OutputsHost {
    OutputsHost(host::Host& host);  // not explicit: a host is all its views
    OutputsHost(host::HostFrames& framesView, host::HostOutputs& outputsView, host::HostConsole& consoleView,
                host::HostCvars& cvarsView)
        : frames(framesView), outputs(outputsView), console(consoleView), cvars(cvarsView) {}
    host::HostFrames& frames;
    host::HostOutputs& outputs;
    host::HostConsole& console;
    host::HostCvars& cvars;
};

class RunOutputs {
public:
    using SceneSource = std::function<support::SceneState()>;

    // font: the pictures' text; when frames are wanted, the host should measure text with the same
    // font (render::FontMetrics(font) as HostOptions::textMetrics). scene: the state the pictures
    // show under the plug-ins' drawing (none: the backdrop only). Subscribes to the host's frames.
    RunOutputs(OutputsHost host, OutputOptions options, std::shared_ptr<const render::TextFont> font,
               SceneSource scene = {});
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // The host's frames' RunFrames(count), with the progress bar; `stopWhen`, asked before each frame and after
    // the last, ends it early when it says so. The frames run.
    std::uint64_t RunFrames(std::uint64_t count, const std::function<bool()>& stopWhen = {});
    // Waits for every queued frame, closes every file and writes the settings pictures; reports
    // files and failures as notices (after "stopped early by ..." when `stoppedBy` names a signal).
    // False when something could not be written. Later frames are ignored.
    bool Finish(int stoppedBy = 0);

    // The size of the pictures written, once known (with --crop graph: once the box is fixed).
    std::optional<std::pair<int, int>> PictureSize() const;
    // The part of the screen the pictures show, once known.
    std::optional<render::PixelBox> View() const;

private:
    struct State;
    OutputsHost host_;
    std::shared_ptr<State> state_;  // shared with the host's frame sink, which outlives this
    bool finished_ = false;
    bool ok_ = true;
};

}  // namespace trendora::app
