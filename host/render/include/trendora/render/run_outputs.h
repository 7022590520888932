// What trendora-host draws to files: frames as PNG or SVG, an animated GIF of the run, pictures of
// the settings pages, and a progress bar for long headless runs.
// - RunOutputs takes over the host's canvas while frames are wanted (the host's own canvas still
//   records every call, measuring with the real font) and gives it back when it goes.
// - Failures are reported as host notices; nothing throws.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "trendora/host/host.h"

namespace trendora::render {

struct OutputOptions {
    int width = 1920;  // frame size in pixels (--size WxH)
    int height = 1080;
    std::filesystem::path pngFolder;                       // --png: frame-000123.png files
    std::filesystem::path svgFolder;                       // --svg: frame-000123.svg files
    std::filesystem::path gifFile;                         // --gif: the run as an animation
    std::filesystem::path settingsFolder;                  // --settings-png: settings-<page>.png at the end
    std::uint64_t every = 1;                               // --every K: PNG and SVG of every K-th frame (0, K, 2K, ...)
    std::map<std::uint64_t, std::filesystem::path> shots;  // --shot N:FILE: frame N as a PNG file

    bool WantsFrames() const { return !pngFolder.empty() || !svgFolder.empty() || !gifFile.empty() || !shots.empty(); }
};

// "1920x1080" -> {1920, 1080}; each side 1..8192; nullopt for anything else.
std::optional<std::pair<int, int>> ParseSize(std::string_view text);

// "330:out/line.png" -> {330, "out/line.png"}; nullopt without a frame number and a file.
std::optional<std::pair<std::uint64_t, std::filesystem::path>> ParseShot(std::string_view text);

// Adds --size, --png, --svg, --every, --gif, --shot and --settings-png.
void AddOutputOptions(CLI::App& app, OutputOptions& options);

// A progress bar on standard error: only when it is a terminal, and only once a run has taken half
// a second; redrawn at most ten times a second; erased by Finish.
class ProgressBar {
public:
    explicit ProgressBar(std::uint64_t total, bool enabled);
    ~ProgressBar();
    void Update(std::uint64_t done, double simulatedSeconds);
    void Finish();

private:
    std::uint64_t total_;
    bool enabled_;
    bool shown_ = false;
    std::int64_t start_;
    std::int64_t lastDrawn_ = 0;
};

class RunOutputs {
public:
    RunOutputs(host::Host& host, OutputOptions options);
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // host.RunFrames(count), with the progress bar.
    void RunFrames(std::uint64_t count);
    // Ends the GIF and writes the settings pictures; reports files and failures as notices.
    // False when something could not be written.
    bool Finish();

private:
    class FrameSink;

    host::Host& host_;
    OutputOptions options_;
    std::unique_ptr<FrameSink> sink_;
    std::unique_ptr<host::Canvas> tee_;
    host::Canvas* previous_ = nullptr;
    bool finished_ = false;
};

}  // namespace trendora::render
