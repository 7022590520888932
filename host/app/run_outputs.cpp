#include "run_outputs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include "frame_sinks.h"
#include "progress_bar.h"
#include "trendora/host/cvars.h"
#include "trendora/host/host.h"
#include "trendora/host/numbers.h"
#include "trendora/render/image_files.h"
#include "trendora/render/settings_picture.h"
#include "trendora/render/view_scaler.h"
#include "trendora/support/bounded_queue.h"
#include "trendora/support/quiet_thread.h"
#include "trendora/text_tools.h"

namespace trendora::app {
namespace {

namespace fs = std::filesystem;
using host::Stream;
using render::PixelBox;

constexpr int kMaxSide = 8192;
constexpr double kGifFramesPerSecond = 20.0;
// Frames waiting for the worker: enough to ride out a slow frame (a key frame, a PNG), few enough
// that a stop finishes soon.
constexpr std::size_t kQueueFrames = 8;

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

PixelBox GraphCrop(const PixelBox& drawn, const std::vector<PixelBox>& parts, int screenWidth, int screenHeight,
                   bool even) {
    const auto margined = [&](const PixelBox& box) {
        const int x0 = std::clamp(box.x - kCropMargin, 0, screenWidth);
        const int y0 = std::clamp(box.y - kCropMargin, 0, screenHeight);
        const int x1 = std::clamp(box.x + std::min(box.w, screenWidth) + kCropMargin, x0, screenWidth);
        const int y1 = std::clamp(box.y + std::min(box.h, screenHeight) + kCropMargin, y0, screenHeight);
        return PixelBox{x0, y0, x1 - x0, y1 - y0};
    };
    const auto overlap = [](const PixelBox& a, const PixelBox& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    };
    PixelBox box = margined(drawn);
    // A part taken in may reach another (the clock a graph as wide as the screen, then ...).
    for (bool grown = true; grown;) {
        grown = false;
        for (const PixelBox& part : parts) {
            const PixelBox whole = margined(part);
            if (!overlap(box, part) || render::Union(box, whole) == box) continue;
            box = render::Union(box, whole);
            grown = true;
        }
    }
    int x1 = box.x + box.w, y1 = box.y + box.h;
    if (even) {
        if (box.w % 2 != 0) x1 += x1 < screenWidth ? 1 : -1;
        if (box.h % 2 != 0) y1 += y1 < screenHeight ? 1 : -1;
    }
    return {box.x, box.y, x1 - box.x, y1 - box.y};
}

host::Result<> PrepareOutputFile(const fs::path& file) {
    const fs::path folder = file.parent_path();
    if (folder.empty()) return {};
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return host::Fail("cannot write: " + error.message());
    if (!fs::is_directory(folder, error))
        return host::Fail("cannot write: " + std::generic_category().message(ENOTDIR));
    return {};
}

// [SECTION] Run

// A frame on its way to the worker, with the scene's state as it was when the frame was drawn.
struct Job {
    host::Frame frame;
    std::optional<support::SceneState> scene;
};

// The worker's side: the queue, the view, the picture and the sinks. The host's frame sink holds a
// reference, so whatever the host draws after RunOutputs went is ignored, never a dangling call.
struct RunOutputs::State {
    OutputOptions options;
    SceneSource sceneSource;
    int framesPerSecond = 60;
    std::shared_ptr<const render::TextFont> font;
    std::vector<std::unique_ptr<PictureSink>> sinks;
    host::Report report;  // failures found while preparing, then every sink's

    // [SECTION] What the threads share: frames to the worker (closed by Finish), their storage back
    support::BoundedQueue<Job> queue{kQueueFrames};
    support::BoundedQueue<host::Frame> spare{kQueueFrames + 2};  // frames shown, kept for their storage
    std::atomic<bool> boxFixed = false;                          // --crop graph: the worker has fixed the box
    std::thread worker;
    // Under the mutex: the drawing thread's failures, and the view and the pictures' size as it reads them.
    std::mutex mutex;
    std::vector<std::string> drawingFailures;
    std::optional<PixelBox> shown;
    std::optional<std::pair<int, int>> pictureSize;

    // [SECTION] The worker's own
    std::optional<PixelBox> view;  // unknown until --crop graph has its box
    int viewWidth = 0, viewHeight = 0;
    double scale = 1.0;
    std::unique_ptr<render::FrameImage> image;
    std::unique_ptr<render::ViewScaler> framed;  // the cropped and scaled picture, when it differs
    std::vector<Job> held;                       // --crop graph: the frames of the first second of drawing
    std::vector<host::Frame> done;               // shown, to go back to `spare`
    std::optional<PixelBox> heldBox;
    bool anyPicture = false;

    // On the drawing thread.
    bool Wanted(std::uint64_t frame) const {
        if (options.cropGraph && !boxFixed) return true;  // the box is not known yet: every frame counts
        return std::any_of(sinks.begin(), sinks.end(), [&](const auto& sink) { return sink->Wants(frame); });
    }

    // On the drawing thread: the frame goes into the queue, waiting only while the queue is full.
    void Put(const host::Frame& frame) {
        try {
            Job job;
            // The calls' storage of a frame already shown: no allocation.
            if (std::optional<host::Frame> storage = spare.TryPop()) job.frame = std::move(*storage);
            job.frame.number = frame.number;
            job.frame.width = frame.width;
            job.frame.height = frame.height;
            job.frame.calls.assign(frame.calls.begin(), frame.calls.end());
            if (options.scene && sceneSource) job.scene = sceneSource();
            queue.Push(std::move(job));  // refused once Finish closed the queue
        } catch (const std::exception& error) {
            std::lock_guard lock(mutex);
            drawingFailures.push_back("pictures: frame " + std::to_string(frame.number) + ": " + error.what());
        }
    }

    void Work() {
        while (std::optional<Job> job = queue.Pop()) {
            Guarded([&] { Take(std::move(*job)); });
            Recycle();
        }
        Guarded([&] { Release(); });
        for (auto& sink : sinks) {
            Guarded([&] { report.Add(sink->Finish()); });
        }
    }

    template <typename F>
    void Guarded(F&& work) {
        try {
            work();
        } catch (const std::exception& error) {
            report.failures.push_back(std::string("pictures: ") + error.what());
        } catch (...) {
            report.failures.push_back("pictures: unknown failure");
        }
    }

    // Frames shown go back to the drawing thread as storage for the next ones.
    void Recycle() {
        for (host::Frame& frame : done) spare.TryPush(std::move(frame));
        done.clear();
    }

    // --crop graph: frames before the first drawing are skipped; from it, a simulated second is
    // held while the box grows, then the box is fixed and the held frames go out.
    void Take(Job job) {
        if (!options.cropGraph || view) {
            Show(job);
            done.push_back(std::move(job.frame));
            return;
        }
        const std::optional<PixelBox> drawn = render::DrawnBox(job.frame, *font);
        if (held.empty() && !drawn) return;
        if (drawn) heldBox = heldBox ? render::Union(*heldBox, *drawn) : *drawn;
        held.push_back(std::move(job));
        if (held.back().frame.number - held.front().frame.number + 1 >= static_cast<std::uint64_t>(framesPerSecond))
            Release();
    }

    void Release() {
        if (view || !heldBox) return;
        // The parts of the scene (the clock, the mini-map) where they were in the held frames.
        std::vector<PixelBox> parts;
        for (const Job& job : held) {
            if (!job.scene) continue;
            const support::ScenePicture scene =
                support::BuildScene(*job.scene, options.width, options.height, render::SceneMeasure(font));
            for (const PixelBox& part : render::SceneBoxes(scene, *font, options.width, options.height))
                render::AddMerged(parts, part);
        }
        SetView(GraphCrop(*heldBox, parts, options.width, options.height, VideoWanted()));
        for (Job& job : held) {
            Show(job);
            done.push_back(std::move(job.frame));
        }
        held.clear();
    }

    bool VideoWanted() const { return !options.videoFile.empty(); }

    void SetView(const PixelBox& box) {
        view = box;
        viewWidth = std::max(1, host::SaturatingInt(std::round(box.w * options.scale)));
        viewHeight = std::max(1, host::SaturatingInt(std::round(box.h * options.scale)));
        if (VideoWanted()) {  // yuv420p: even sides
            viewWidth = std::max(2, viewWidth - viewWidth % 2);
            viewHeight = std::max(2, viewHeight - viewHeight % 2);
        }
        scale = static_cast<double>(viewWidth) / box.w;
        boxFixed = true;
        const bool whole = box == PixelBox{0, 0, options.width, options.height};
        if (!whole || viewWidth != options.width || viewHeight != options.height)
            framed = std::make_unique<render::ViewScaler>(box, viewWidth, viewHeight);
        std::lock_guard lock(mutex);
        pictureSize = std::pair{viewWidth, viewHeight};
        shown = box;
    }

    void Show(const Job& job) {
        const std::uint64_t number = job.frame.number;
        bool raster = false, vector = false;
        for (const auto& sink : sinks) {
            if (!sink->Wants(number)) continue;
            (sink->Raster() ? raster : vector) = true;
        }
        if (!raster && !vector) return;
        std::optional<support::ScenePicture> scene;
        if (job.scene)
            scene = support::BuildScene(*job.scene, options.width, options.height, render::SceneMeasure(font));
        Picture picture{job.frame, *font, scene ? &*scene : nullptr, *view, scale, nullptr, {}};
        if (raster) Paint(picture);
        anyPicture = true;
        for (const auto& sink : sinks) {
            if (!sink->Wants(number) || (sink->Raster() && !picture.image)) continue;
            sink->Add(picture);
        }
    }

    // The frame's picture, painted once for every raster sink, then cropped and scaled to the view
    // (only where it changed).
    void Paint(Picture& picture) {
        if (!image) image = std::make_unique<render::FrameImage>(options.width, options.height, font);
        image->Paint(picture.frame, picture.scene);
        if (!framed) {
            picture.image = image->Surface();
            picture.changed = image->Changed();
            return;
        }
        framed->Update(image->Surface(), image->Changed());
        picture.image = framed->Surface();
        picture.changed = framed->Changed();
    }
};

OutputsHost::OutputsHost(host::Host& host) : OutputsHost(host.Frames(), host.Outputs(), host.Console(), host.Cvars()) {}

RunOutputs::RunOutputs(OutputsHost host, OutputOptions options, std::shared_ptr<const render::TextFont> font,
                       SceneSource scene)
    : host_(host), state_(std::make_shared<State>()) {
    State& s = *state_;
    s.font = std::move(font);
    s.options = std::move(options);
    s.sceneSource = std::move(scene);
    OutputOptions& o = s.options;
    if (!o.WantsFrames()) return;
    if (o.every == 0) o.every = 1;
    if (!std::isfinite(o.scale) || o.scale <= 0) o.scale = 1.0;
    s.framesPerSecond = std::max(host_.frames.FramesPerSecond(), 1);
    const auto fail = [&s](std::string line) { s.report.failures.push_back(std::move(line)); };
    const auto prepareFile = [&](const char* option, const fs::path& file) {
        const host::Result<> prepared = PrepareOutputFile(file);
        if (!prepared) fail(std::string(option) + " " + Describe(file, prepared.Error()));
        return prepared.Ok();
    };
    const auto prepareFolder = [&](const char* option, const fs::path& folder) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (!error && fs::is_directory(folder, error)) return true;
        fail(std::string(option) + " " +
             Describe(folder, "cannot write: " + (error ? error.message() : std::generic_category().message(ENOTDIR))));
        return false;
    };
    if (!o.pngFolder.empty() && prepareFolder("--png", o.pngFolder)) s.sinks.push_back(PngFiles(o.pngFolder, o.every));
    if (!o.svgFolder.empty() && prepareFolder("--svg", o.svgFolder)) s.sinks.push_back(SvgFiles(o.svgFolder, o.every));
    if (!o.gifFile.empty() && prepareFile("--gif", o.gifFile)) {
        const auto step = static_cast<std::uint64_t>(
            std::max(1, host::SaturatingInt(std::round(s.framesPerSecond / kGifFramesPerSecond))));
        const int delay =
            std::max(1, host::SaturatingInt(std::round(100.0 * static_cast<double>(step) / s.framesPerSecond)));
        s.sinks.push_back(GifFile(o.gifFile, step, delay));
    }
    if (!o.videoFile.empty() && prepareFile("--video", o.videoFile))
        s.sinks.push_back(VideoFile(o.videoFile, s.framesPerSecond, o.every));
    if (!o.shots.empty()) {
        for (const auto& [frame, file] : o.shots) prepareFile("--shot", file);
        s.sinks.push_back(Shots(o.shots));
    }

    if (!o.cropGraph) {
        // A given box is clipped to the screen.
        PixelBox box{0, 0, o.width, o.height};
        if (o.crop) {
            const PixelBox& c = *o.crop;
            const int x0 = std::min(c.x, o.width), y0 = std::min(c.y, o.height);
            box = {x0, y0, std::min(c.w, o.width - x0), std::min(c.h, o.height - y0)};
            if (box.w <= 0 || box.h <= 0) {
                fail("--crop: the box lies outside the " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                     " screen");
                s.sinks.clear();
                return;
            }
        }
        s.SetView(box);
        const int wide = std::max(1, host::SaturatingInt(std::round(box.w * o.scale)));
        const int high = std::max(1, host::SaturatingInt(std::round(box.h * o.scale)));
        if (s.viewWidth != wide || s.viewHeight != high) {
            host_.console.Print(host::Stream::Notice, "--video: every picture is " + std::to_string(s.viewWidth) + "x" +
                                                          std::to_string(s.viewHeight) + ", not " +
                                                          std::to_string(wide) + "x" + std::to_string(high) +
                                                          ": a video's sides are even");
        }
    }
    if (s.sinks.empty()) return;  // no output could be prepared; the failures are reported at the end
    // Stop signals go to the thread that draws, which decides when to stop; the worker writes files
    // without interruption.
    s.worker = support::StartQuietThread([state = state_.get()] { state->Work(); });  // joined by Finish
    host_.outputs.OnFrame([weak = std::weak_ptr<State>(state_)](const host::Frame& frame) {
        const auto state = weak.lock();
        if (state && state->Wanted(frame.number)) state->Put(frame);
    });
}

RunOutputs::~RunOutputs() { Finish(); }

std::optional<std::pair<int, int>> RunOutputs::PictureSize() const {
    std::lock_guard lock(state_->mutex);
    return state_->pictureSize;
}

std::optional<PixelBox> RunOutputs::View() const {
    std::lock_guard lock(state_->mutex);
    return state_->shown;
}

std::uint64_t RunOutputs::RunFrames(std::uint64_t count, const std::function<bool()>& stopWhen) {
    ProgressBar progress(count, isatty(STDERR_FILENO) == 1);
    const double tickSeconds = 1.0 / host_.frames.TicksPerSecond();
    std::uint64_t done = 0;
    for (; done < count; ++done) {
        if (stopWhen && stopWhen()) break;
        host_.frames.RunFrames(1);
        progress.Update(done + 1, static_cast<double>(host_.frames.TickCount()) * tickSeconds);
    }
    progress.Finish();
    return done;
}

bool RunOutputs::Finish(int stoppedBy) {
    if (finished_) return ok_;
    finished_ = true;
    State& s = *state_;
    s.queue.Close();  // the worker shows what is queued, then finishes the files
    if (s.worker.joinable()) s.worker.join();
    host::Report report = std::move(s.report);
    report.failures.insert(report.failures.end(), s.drawingFailures.begin(), s.drawingFailures.end());
    const bool nothingDrawn = !s.anyPicture && (!s.options.gifFile.empty() || !s.options.videoFile.empty());
    if (s.options.cropGraph && !s.view && nothingDrawn && !s.sinks.empty()) {
        report.failures.push_back("--crop graph: the plug-ins drew nothing to crop to; no picture was written");
    }
    s.sinks.clear();
    s.image.reset();
    if (!s.options.settingsFolder.empty()) {
        // The pages the host has read, as they stand at the end of the run.
        host::Report pictures = render::WriteSettingsPictures(host_.cvars, s.options.settingsFolder, s.font);
        for (std::string& failure : pictures.failures) failure = "--settings-png " + failure;
        report.Add(std::move(pictures));
        if (host_.cvars.SettingsPages().empty())
            host_.console.Print(Stream::Notice, "the host has read no settings page to draw");
    }
    if (stoppedBy != 0) {
        host_.console.Print(Stream::Notice,
                            std::string("stopped early by ") + (stoppedBy == SIGINT ? "Ctrl-C" : "SIGTERM") +
                                " at frame " + std::to_string(host_.frames.FrameCount()) +
                                (report.written.empty() ? "" : ": the files hold what was drawn so far"));
    }
    for (const std::string& line : report.written) host_.console.Print(Stream::Notice, "wrote " + line);
    for (const std::string& line : report.failures) host_.console.Print(Stream::Notice, line);
    ok_ = report.Ok();
    return ok_;
}

}  // namespace trendora::app
