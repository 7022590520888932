#include "run_outputs.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <system_error>

#include "progress_bar.h"
#include "trendora/host/cvars.h"
#include "trendora/host/real_time.h"
#include "trendora/render/image_files.h"
#include "trendora/render/settings_picture.h"
#include "trendora/text_tools.h"

namespace trendora::app {
namespace {

namespace fs = std::filesystem;
using host::Stream;
using render::PixelBox;

constexpr int kMaxSide = 8192;
constexpr double kGifFramesPerSecond = 20.0;
constexpr int kGifHalfFrom = 1280;  // pictures at least this wide are halved in the GIF

std::optional<int> Number(std::string_view digits, int low, int high) {
    const std::optional<int> value = text::ParseWhole<int>(digits);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

std::string Describe(const fs::path& file, std::string_view what) { return file.string() + ": " + std::string(what); }

}  // namespace

// [SECTION] Option values

std::optional<std::pair<int, int>> ParseSize(std::string_view text) {
    const std::size_t cross = text.find('x');
    if (cross == std::string_view::npos) return std::nullopt;
    const auto width = Number(text.substr(0, cross), 1, kMaxSide), height = Number(text.substr(cross + 1), 1, kMaxSide);
    if (!width || !height) return std::nullopt;
    return std::pair{*width, *height};
}

std::optional<std::pair<std::uint64_t, fs::path>> ParseShot(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
    const std::optional<std::uint64_t> frame = text::ParseWhole<std::uint64_t>(text.substr(0, colon));
    if (!frame) return std::nullopt;
    return std::pair{*frame, fs::path(text.substr(colon + 1))};
}

std::optional<PixelBox> ParseCropBox(std::string_view text) {
    const std::size_t first = text.find(','), second = text.find(',', first == text.npos ? text.npos : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
    const auto x = Number(text.substr(0, first), 0, kMaxSide - 1);
    const auto y = Number(text.substr(first + 1, second - first - 1), 0, kMaxSide - 1);
    const auto size = ParseSize(text.substr(second + 1));
    if (!x || !y || !size) return std::nullopt;
    return PixelBox{*x, *y, size->first, size->second};
}

std::optional<double> ParseScale(std::string_view text) {
    const std::optional<double> value = text::ParseDecimal(text);
    if (!value || !(*value >= kMinScale && *value <= kMaxScale)) return std::nullopt;
    return value;
}

PixelBox GraphCrop(const PixelBox& drawn, int screenWidth, int screenHeight, bool even) {
    const int x0 = std::clamp(drawn.x - kCropMargin, 0, screenWidth);
    const int y0 = std::clamp(drawn.y - kCropMargin, 0, screenHeight);
    int x1 = std::clamp(drawn.x + std::min(drawn.w, screenWidth) + kCropMargin, x0, screenWidth);
    int y1 = std::clamp(drawn.y + std::min(drawn.h, screenHeight) + kCropMargin, y0, screenHeight);
    if (even) {
        if ((x1 - x0) % 2 != 0) x1 += x1 < screenWidth ? 1 : -1;
        if ((y1 - y0) % 2 != 0) y1 += y1 < screenHeight ? 1 : -1;
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

std::string PrepareOutputFile(const fs::path& file) {
    const fs::path folder = file.parent_path();
    if (folder.empty()) return {};
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return "cannot write: " + error.message();
    if (!fs::is_directory(folder, error)) return "cannot write: " + std::generic_category().message(ENOTDIR);
    return {};
}

// [SECTION] Run

RunOutputs::RunOutputs(host::Host& host, OutputOptions options, SceneSource scene)
    : host_(host), options_(std::move(options)) {
    if (!options_.WantsFrames()) return;
    if (options_.every == 0) options_.every = 1;
    if (!std::isfinite(options_.scale) || options_.scale <= 0) options_.scale = 1.0;
    const auto font = render::DefaultFont();
    const int fps = std::max(host_.Options().framesPerSecond, 1);
    png_ = !options_.pngFolder.empty() && PrepareFolder("--png", options_.pngFolder);
    const auto prepareFile = [this](const char* option, const fs::path& file) {
        std::string error = PrepareOutputFile(file);
        if (error.empty()) return true;
        Fail(std::string(option) + " " + Describe(file, error));
        return false;
    };
    gifWanted_ = !options_.gifFile.empty() && prepareFile("--gif", options_.gifFile);
    gifStep_ = static_cast<std::uint64_t>(std::max(1, host::SaturatingInt(std::round(fps / kGifFramesPerSecond))));
    videoWanted_ = !options_.videoFile.empty() && prepareFile("--video", options_.videoFile);
    for (const auto& [frame, file] : options_.shots) prepareFile("--shot", file);
    const bool svg = !options_.svgFolder.empty() && PrepareFolder("--svg", options_.svgFolder);

    if (!options_.cropGraph) {
        // A given box is clipped to the screen.
        PixelBox box{0, 0, options_.width, options_.height};
        if (options_.crop) {
            const PixelBox& c = *options_.crop;
            const int x0 = std::min(c.x, options_.width), y0 = std::min(c.y, options_.height);
            box = {x0, y0, std::min(c.w, options_.width - x0), std::min(c.h, options_.height - y0)};
            if (box.w <= 0 || box.h <= 0) {
                Fail("--crop: the box lies outside the " + std::to_string(options_.width) + "x" +
                     std::to_string(options_.height) + " screen");
                return;
            }
        }
        SetView(box);
    }

    std::vector<host::Canvas*> canvases;
    previous_ = host_.CurrentCanvas();
    canvases.push_back(previous_);
    if (png_ || gifWanted_ || videoWanted_ || !options_.shots.empty() || options_.cropGraph) {
        image_ = std::make_unique<render::CairoCanvas>(options_.width, options_.height, font);
        if (options_.scene && scene) image_->SetScene(scene);
        if (options_.cropGraph) image_->TrackDrawnBox();
        image_->DrawOnly([this](std::uint64_t frame) { return WantsImage(frame); });
        image_->OnFrameEnd([this](std::uint64_t frame, cairo_surface_t* picture) { FrameEnd(frame, picture); });
        canvases.push_back(image_.get());
    }
    if (svg) {
        svg_ = std::make_unique<render::SvgCanvas>(
            options_.width, options_.height,
            [this](std::uint64_t frame) -> std::optional<fs::path> {
                if (!Every(frame) || !view_) return std::nullopt;
                ++svgFrames_;
                return options_.svgFolder / render::FrameFileName(frame, "svg");
            },
            font);
        if (options_.scene && scene) svg_->SetScene(scene);
        if (view_) svg_->SetView(*view_, static_cast<double>(viewWidth_) / view_->w);
        canvases.push_back(svg_.get());
    }
    if (canvases.size() == 1) return;  // no output could be prepared; the failures are reported at the end
    // Text is measured with the real font, by the first picture canvas.
    tee_ = std::make_unique<host::TeeCanvas>(std::move(canvases), 1);
    host_.SetCanvas(tee_.get());
}

RunOutputs::~RunOutputs() {
    Finish();
    if (framed_) cairo_surface_destroy(framed_);
}

std::optional<std::pair<int, int>> RunOutputs::PictureSize() const {
    if (!view_) return std::nullopt;
    return std::pair{viewWidth_, viewHeight_};
}

bool RunOutputs::WantsImage(std::uint64_t frame) const {
    return (png_ && Every(frame)) || (gifWanted_ && frame % gifStep_ == 0) || (videoWanted_ && Every(frame)) ||
           options_.shots.contains(frame);
}

void RunOutputs::SetView(const PixelBox& box) {
    view_ = box;
    viewWidth_ = std::max(1, host::SaturatingInt(std::round(box.w * options_.scale)));
    viewHeight_ = std::max(1, host::SaturatingInt(std::round(box.h * options_.scale)));
    if (videoWanted_) {  // yuv420p: even sides
        viewWidth_ = std::max(2, viewWidth_ - viewWidth_ % 2);
        viewHeight_ = std::max(2, viewHeight_ - viewHeight_ % 2);
    }
    if (svg_) svg_->SetView(box, static_cast<double>(viewWidth_) / box.w);
    const bool whole = box == PixelBox{0, 0, options_.width, options_.height};
    if (!whole || viewWidth_ != options_.width || viewHeight_ != options_.height)
        framed_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, viewWidth_, viewHeight_);
}

cairo_surface_t* RunOutputs::Framed(cairo_surface_t* picture) {
    if (!framed_) return picture;
    cairo_t* cr = cairo_create(framed_);
    cairo_scale(cr, static_cast<double>(viewWidth_) / view_->w, static_cast<double>(viewHeight_) / view_->h);
    cairo_set_source_surface(cr, picture, -view_->x, -view_->y);
    cairo_pattern_set_filter(cairo_get_source(cr), options_.scale < 1 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(framed_);
    return framed_;
}

void RunOutputs::FrameEnd(std::uint64_t frame, cairo_surface_t* picture) {
    if (options_.cropGraph && !view_) {
        // The first frame with plug-in drawing fixes the box for the run.
        const std::optional<PixelBox> drawn = image_->DrawnBox();
        if (!drawn) return;
        SetView(GraphCrop(*drawn, options_.width, options_.height, videoWanted_));
    }
    if (!picture || !view_) return;
    lastFrame_ = frame;
    anyFrame_ = true;
    Emit(frame, Framed(picture));
}

void RunOutputs::Emit(std::uint64_t frame, cairo_surface_t* picture) {
    if (png_ && Every(frame)) {
        std::string error = render::WritePng(picture, options_.pngFolder / render::FrameFileName(frame, "png"));
        if (error.empty()) {
            ++pngFrames_;
        } else {
            Fail("--png " + error);
            png_ = false;  // one report is enough; the folder is likely gone or full
        }
    }
    if (gifWanted_ && frame % gifStep_ == 0) {
        if (!gif_) {
            const int fps = std::max(host_.Options().framesPerSecond, 1);
            const int delay = std::max(1, host::SaturatingInt(std::round(100.0 * static_cast<double>(gifStep_) / fps)));
            gif_ = std::make_unique<render::GifWriter>(options_.gifFile, viewWidth_, viewHeight_,
                                                       viewWidth_ >= kGifHalfFrom ? 2 : 1, delay);
        }
        gif_->AddFrame(picture);
    }
    if (videoWanted_ && Every(frame)) {
        if (!video_) {
            std::string error;
            video_ = render::VideoWriter::Open(options_.videoFile, viewWidth_, viewHeight_,
                                               std::max(host_.Options().framesPerSecond, 1),
                                               host::SaturatingInt(static_cast<double>(options_.every)), error);
            if (!video_) {
                Fail("--video " + error);
                videoWanted_ = false;
            }
        }
        if (video_) {
            if (std::string error = video_->AddFrame(picture); !error.empty()) {
                Fail("--video " + error);
                videoWanted_ = false;  // the encoder keeps what it has; Close ends the file
            }
        }
    }
    if (const auto shot = options_.shots.find(frame); shot != options_.shots.end()) {
        std::string error = render::WritePng(picture, shot->second);
        if (error.empty()) {
            shotsWritten_.push_back(shot->second.string());
        } else {
            Fail("--shot " + error);
        }
    }
}

bool RunOutputs::PrepareFolder(const std::string& option, const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error && fs::is_directory(folder, error)) return true;
    Fail(option + " " +
         Describe(folder, "cannot write: " + (error ? error.message() : std::generic_category().message(ENOTDIR))));
    return false;
}

std::uint64_t RunOutputs::RunFrames(std::uint64_t count, const std::function<bool()>& stopWhen) {
    ProgressBar progress(count, isatty(STDERR_FILENO) == 1);
    const double tickSeconds = 1.0 / host_.Options().ticksPerSecond;
    std::uint64_t done = 0;
    std::optional<host::StopSignals> signals;  // caught while the frames run
    if (count > 0) signals.emplace();
    for (; done < count; ++done) {
        if (signals && (signals->TakeInterrupt() || signals->Terminated())) {
            stoppedBy_ = signals->Terminated() ? SIGTERM : SIGINT;
            break;
        }
        host_.RunFrames(1);
        progress.Update(done + 1, static_cast<double>(host_.Ticks()) * tickSeconds);
        if (stopWhen && stopWhen()) {
            ++done;
            break;
        }
    }
    progress.Finish();
    return done;
}

void RunOutputs::CloseFiles(std::vector<std::string>& written) {
    written.insert(written.end(), shotsWritten_.begin(), shotsWritten_.end());
    if (pngFrames_ > 0) {
        written.push_back(std::to_string(pngFrames_) + " PNG frame(s) in " + options_.pngFolder.string());
    }
    if (svg_) {
        svg_->EndFrame();  // closes a frame cut short
        if (!svg_->Error().empty())
            Fail("--svg " + svg_->Error());
        else if (svgFrames_ > 0)
            written.push_back(std::to_string(svgFrames_) + " SVG frame(s) in " + options_.svgFolder.string());
        svg_.reset();
    }
    if (gif_) {
        std::string error = gif_->Close();
        if (error.empty()) {
            written.push_back(options_.gifFile.string() + " (" + std::to_string(gif_->Width()) + "x" +
                              std::to_string(gif_->Height()) + ", " + std::to_string(gif_->FramesWritten()) +
                              " GIF frame(s))");
        } else {
            Fail("--gif " + error);
        }
        gif_.reset();
    }
    if (video_) {
        const bool failedBefore = !videoWanted_;
        std::string error = video_->Close();
        if (error.empty()) {
            written.push_back(options_.videoFile.string() + " (" + std::to_string(video_->Width()) + "x" +
                              std::to_string(video_->Height()) + ", " + video_->CodecName() + ", " +
                              std::to_string(video_->FramesWritten()) + " frame(s))");
        } else if (!failedBefore) {
            Fail("--video " + error);
        }
        video_.reset();
    }
    const bool nothingDrawn = (gifWanted_ && !gif_ && !anyFrame_) || (videoWanted_ && !anyFrame_);
    if (options_.cropGraph && !view_ && nothingDrawn) {
        Fail("--crop graph: the plug-ins drew nothing to crop to; no picture was written");
    }
}

bool RunOutputs::Finish() {
    if (finished_) return failures_.empty();
    finished_ = true;
    std::vector<std::string> written;
    if (tee_) host_.SetCanvas(previous_);
    CloseFiles(written);
    tee_.reset();
    image_.reset();
    if (!options_.settingsFolder.empty()) {
        // The pages the host has read, as they stand at the end of the run.
        const render::PictureResult pictures = render::WriteSettingsPictures(host_, options_.settingsFolder);
        for (const fs::path& file : pictures.written) written.push_back(file.string());
        for (const std::string& error : pictures.errors) Fail("--settings-png " + error);
        if (host_.SettingsPages().empty()) host_.Print(Stream::Notice, "the host has read no settings page to draw");
    }
    if (stoppedBy_ != 0) {
        host_.Print(Stream::Notice, std::string("stopped early by ") + (stoppedBy_ == SIGINT ? "Ctrl-C" : "SIGTERM") +
                                        " at frame " + std::to_string(host_.Frames()) +
                                        ": the files hold what was drawn so far");
    }
    for (const std::string& line : written) host_.Print(Stream::Notice, "wrote " + line);
    for (const std::string& line : failures_) host_.Print(Stream::Notice, line);
    return failures_.empty();
}

}  // namespace trendora::app
