/*
 * Parses the output options of a run, runs the host frame by frame, and writes the wanted frames
 * as PNG, SVG or GIF, plus pictures of the settings pages. RunOutputs puts a tee in place of the
 * host's canvas, so drawing calls go both to the canvas that was there before and to a FrameSink.
 * At the start of a frame the sink decides which outputs want it, then passes on the calls and
 * writes the results at the end. Finish puts the old canvas back, closes the files and reports
 * through the host; the destructor calls it too.
 */
#include "trendora/render/run_outputs.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "trendora/host/cvars.h"
#include "trendora/host/tee_canvas.h"
#include "trendora/render/cairo_canvas.h"
#include "trendora/render/gif_writer.h"
#include "trendora/render/image_files.h"
#include "trendora/render/settings_picture.h"

namespace trendora::render {
namespace {

namespace fs = std::filesystem;
using host::Stream;

// Limit for either side in ParseSize; the --size error text is built from it as well.
constexpr int kMaxSide = 8192;
// Target rate for the GIF. FrameSink turns it into a whole number of run frames to step over, so
// the real rate is only near it.
constexpr double kGifFramesPerSecond = 20.0;
constexpr int kGifHalfFrom = 1280;  // frames at least this wide are halved in the GIF

// Uses the steady clock, so a change of the system time cannot upset the progress bar's intervals.
std::int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// [SECTION] Options

std::optional<std::pair<int, int>> ParseSize(std::string_view text) {
    // Splits at the first x. In "10x20x30" the second part is "20x30", which fails below because
    // digits are left over after 20.
    const std::size_t cross = text.find('x');
    if (cross == std::string_view::npos) return std::nullopt;
    const auto side = [](std::string_view digits) -> std::optional<int> {
        int value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole part must be one number: from_chars stops at the first odd character, so
        // comparing end with the end of the text rejects "12a". A number too large for int arrives
        // here as an error.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        if (value < 1 || value > kMaxSide) return std::nullopt;
        return value;
    };
    const auto width = side(text.substr(0, cross)), height = side(text.substr(cross + 1));
    if (!width || !height) return std::nullopt;
    return std::pair{*width, *height};
}

// Reads N:FILE, split at the first colon, so the file may contain further colons: "12:a:b.png"
// gives frame 12 and file "a:b.png". An empty number or an empty file name gives nullopt.
std::optional<std::pair<std::uint64_t, fs::path>> ParseShot(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
    std::uint64_t frame = 0;
    // The frame is unsigned, so from_chars refuses a minus sign, and a value past 64 bits comes
    // back as an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + colon, frame);
    if (error != std::errc() || end != text.data() + colon) return std::nullopt;
    return std::pair{frame, fs::path(text.substr(colon + 1))};
}

void AddOutputOptions(CLI::App& app, OutputOptions& options) {
    app.add_option_function<std::string>(
           "--size",
           [&options](const std::string& text) {
               // CLI11 runs the check below before this callback, so ParseSize has already
               // accepted the text and the result holds a value.
               const auto size = ParseSize(text);
               options.width = size->first;
               options.height = size->second;
           },
           "frame size WxH for --png, --svg and --gif (default 1920x1080)")
        ->check(CLI::Validator(
            [](std::string& text) {
                return ParseSize(text) ? std::string() : "expected WxH, each side 1 to " + std::to_string(kMaxSide);
            },
            "WxH"));
    app.add_option("--png", options.pngFolder, "write drawn frames as DIR/frame-000123.png")->type_name("DIR");
    app.add_option("--svg", options.svgFolder, "write drawn frames as DIR/frame-000123.svg")->type_name("DIR");
    // The lower bound of 1 matters because FrameSink uses this value as a divisor when it picks
    // frames.
    app.add_option("--every", options.every, "with --png and --svg: only every K-th frame (0, K, 2K, ...)")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1'000'000}))
        ->type_name("K");
    app.add_option("--gif", options.gifFile, "write the run as an animated GIF (about 20 frames a second)")
        ->type_name("FILE");
    app.add_option_function<std::vector<std::string>>(
           "--shot",
           [&options](const std::vector<std::string>& shots) {
               // The dereference relies on the N:FILE check, which has accepted each text before
               // the callback runs.
               for (const std::string& text : shots) options.shots.insert(*ParseShot(text));
           },
           "write frame N (counted from 0) as the PNG file FILE (repeatable)")
        ->check(CLI::Validator([](std::string& text) { return ParseShot(text) ? std::string() : "expected N:FILE"; },
                               "N:FILE"))
        ->type_name("N:FILE");
    app.add_option("--settings-png", options.settingsFolder,
                   "at the end, draw each settings page as DIR/settings-<page>.png")
        ->type_name("DIR");
}

// [SECTION] Progress bar

ProgressBar::ProgressBar(std::uint64_t total, bool enabled)
    : total_(total), enabled_(enabled && total > 0), start_(NowMilliseconds()) {}

// Clears a bar still on screen when the run is left early, for example by an exception.
ProgressBar::~ProgressBar() { Finish(); }

// Redraws the bar in place on stderr. A total of 0 has switched the bar off in the constructor, so
// the divisions by total_ are never reached with 0.
void ProgressBar::Update(std::uint64_t done, double simulatedSeconds) {
    if (!enabled_) return;
    const std::int64_t now = NowMilliseconds();
    // Nothing shows in the first half second, so a short run leaves the terminal alone; after that
    // the bar is drawn at most ten times a second.
    if (now - start_ < 500 || now - lastDrawn_ < 100) return;
    lastDrawn_ = now;
    shown_ = true;
    constexpr std::uint64_t kCells = 30;
    // Whole-number division rounds down: 50 of 200 frames fill 50 * 30 / 200 = 7 cells, and the
    // bar is full only when done reaches total_.
    const std::uint64_t filled = done * kCells / total_;
    char bar[kCells + 1];
    for (std::uint64_t i = 0; i < kCells; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kCells] = '\0';
    std::fprintf(stderr, "\r\033[K[%s] %3llu%%  frame %llu/%llu  %.1f s of game time", bar,
                 static_cast<unsigned long long>(done * 100 / total_), static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total_), simulatedSeconds);
    std::fflush(stderr);
}

void ProgressBar::Finish() {
    if (!shown_) return;
    shown_ = false;
    // Goes back to the start of the line and erases it, so later messages begin on a clean line. A
    // bar that was never drawn is left out by the test above.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

// [SECTION] Frame files

// Draws the frames some output wants into the image and the SVG files, and writes them out.
class RunOutputs::FrameSink final : public host::Canvas {
public:
    // Opens the wanted outputs. A folder that cannot be made is recorded as an error and its PNG,
    // SVG or GIF output stays off, while the others go on.
    FrameSink(const OutputOptions& options, int framesPerSecond) : options_(options), font_(DefaultFont()) {
        if (!options.pngFolder.empty()) png_ = Prepare(options.pngFolder);
        const fs::path gifFolder = options.gifFile.parent_path();
        // A bare file name has no parent folder, so there is nothing to make and the GIF goes
        // straight ahead.
        if (!options.gifFile.empty() && (gifFolder.empty() || Prepare(gifFolder))) {
            // Run frames per GIF frame, at least 1. At 60 frames a second it is 60 / 20 = 3; at 30
            // it is 1.5, rounded to 2.
            gifStep_ = std::max(1, host::SaturatingInt(std::round(framesPerSecond / kGifFramesPerSecond)));
            // Time per GIF frame in hundredths of a second, worked out from the rounded step so
            // playback stays near real speed: 100 * 3 / 60 = 5 at 60 frames a second, and 200 / 30
            // rounds to 7 at 30. The inner max avoids a division by zero.
            const int delay =
                std::max(1, host::SaturatingInt(std::round(100.0 * gifStep_ / std::max(framesPerSecond, 1))));
            gif_ = std::make_unique<GifWriter>(options.gifFile, options.width, options.height,
                                               options.width >= kGifHalfFrom ? 2 : 1, delay);
        }
        // A failure here is only recorded; the shot is still tried when its frame comes.
        for (const auto& [frame, file] : options.shots) {
            if (file.has_parent_path()) Prepare(file.parent_path());
        }
        // PNG, GIF and shots share this one image. BeginFrame sets drawImage_ only for these
        // outputs, so image_ exists whenever drawImage_ is true.
        if (png_ || gif_ || !options.shots.empty())
            image_ = std::make_unique<CairoCanvas>(options.width, options.height, font_, Backdrop::kArena);
        if (!options.svgFolder.empty() && Prepare(options.svgFolder)) {
            svg_ = std::make_unique<SvgCanvas>(
                options.width, options.height,
                [this](std::uint64_t frame) -> std::optional<fs::path> {
                    // The SVG canvas asks here for a file per frame, and nullopt means no file.
                    // The lambda holds this, so the sink must stay at one address while svg_
                    // lives.
                    if (frame % options_.every != 0) return std::nullopt;
                    ++svgFrames_;
                    return options_.svgFolder / FrameFileName(frame, "svg");
                },
                font_, Backdrop::kArena);
        }
    }

    // Settles for the whole frame which outputs want it; Each and EndFrame rely on these flags.
    // With every at 10, PNG frames are 0, 10, 20 and so on.
    void BeginFrame(std::uint64_t frame) override {
        frame_ = frame;
        drawPng_ = png_ && frame % options_.every == 0;
        drawGif_ = gif_ && frame % static_cast<std::uint64_t>(gifStep_) == 0;
        const auto shot = options_.shots.find(frame);
        // Points into options_.shots, which must not change while frames run. Only the one entry
        // that find returns is written for a frame.
        shot_ = shot == options_.shots.end() ? nullptr : &shot->second;
        drawImage_ = drawPng_ || drawGif_ || shot_;
        if (drawImage_) image_->BeginFrame(frame);
        if (svg_) svg_->BeginFrame(frame);
    }

    void EndFrame() override {
        if (drawImage_) {
            // The image is ended before its surface is read by the PNG writer, the GIF and the
            // shot below.
            image_->EndFrame();
            if (drawPng_) {
                std::string error = WritePng(image_->Surface(), options_.pngFolder / FrameFileName(frame_, "png"));
                if (error.empty()) {
                    ++pngFrames_;
                } else {
                    Fail(std::move(error));
                    png_ = false;  // one report is enough; the folder is likely gone or full
                }
            }
            if (drawGif_) gif_->AddFrame(image_->Surface());
            if (shot_) {
                std::string error = WritePng(image_->Surface(), *shot_);
                if (error.empty()) {
                    shotsWritten_.push_back(shot_->string());
                } else {
                    Fail(std::move(error));
                }
            }
        }
        if (svg_) svg_->EndFrame();
        // Calls that arrive between frames then no longer reach the image.
        drawImage_ = false;
    }

    // Every call goes to the image on the frames it is wanted, and to the SVG canvas, which draws
    // only into frames it writes.
    template <typename Call>
    void Each(Call&& call) {
        if (drawImage_) call(*image_);
        if (svg_) call(*svg_);
    }
    void SetColor(LinearColor color) override {
        Each([&](host::Canvas& c) { c.SetColor(color); });
    }
    void SetPosition(Vector2 position) override {
        Each([&](host::Canvas& c) { c.SetPosition(position); });
    }
    void DrawString(const std::string& text) override {
        Each([&](host::Canvas& c) { c.DrawString(text); });
    }
    void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrap) override {
        Each([&](host::Canvas& c) { c.DrawString(text, xScale, yScale, dropShadow, wrap); });
    }
    // Answers from the font itself and not from a canvas, so measuring works on frames that no
    // output wants.
    Vector2F GetStringSize(const std::string& text, float xScale, float yScale) override {
        const Vector2F size = font_->Measure(text);
        return {size.X * xScale, size.Y * yScale};
    }
    void FillBox(Vector2 size) override {
        Each([&](host::Canvas& c) { c.FillBox(size); });
    }
    void DrawBox(Vector2 size) override {
        Each([&](host::Canvas& c) { c.DrawBox(size); });
    }
    void DrawLine(Vector2 from, Vector2 to) override {
        Each([&](host::Canvas& c) { c.DrawLine(from, to); });
    }
    void DrawLine(Vector2 from, Vector2 to, float width) override {
        Each([&](host::Canvas& c) { c.DrawLine(from, to, width); });
    }

    // Closes the outputs; the lines to report (what was written) and the failures.
    void Close(std::vector<std::string>& written, std::vector<std::string>& failures) {
        written.insert(written.end(), shotsWritten_.begin(), shotsWritten_.end());
        if (!options_.pngFolder.empty() && pngFrames_ > 0) {
            written.push_back(std::to_string(pngFrames_) + " PNG frame(s) in " + options_.pngFolder.string());
        }
        if (svg_) {
            // An SVG error replaces the count line, whereas PNG frames written before a failure
            // are still counted above.
            if (!svg_->Error().empty())
                Fail(svg_->Error());
            else if (svgFrames_ > 0)
                written.push_back(std::to_string(svgFrames_) + " SVG frame(s) in " + options_.svgFolder.string());
            svg_.reset();
        }
        if (gif_) {
            // The GIF is closed before its size and frame count are reported, and a failed close
            // becomes an error line instead.
            std::string error = gif_->Close();
            if (error.empty()) {
                written.push_back(options_.gifFile.string() + " (" + std::to_string(gif_->Width()) + "x" +
                                  std::to_string(gif_->Height()) + ", " + std::to_string(gif_->FramesWritten()) +
                                  " GIF frame(s))");
            } else {
                Fail(std::move(error));
            }
            gif_.reset();
        }
        failures.insert(failures.end(), errors_.begin(), errors_.end());
        errors_.clear();
    }

private:
    bool Prepare(const fs::path& folder) {
        std::string error = MakeFolder(folder);
        if (error.empty()) return true;
        Fail(std::move(error));
        return false;
    }
    void Fail(std::string error) { errors_.push_back(std::move(error)); }

    // Refers to the options inside RunOutputs, which must outlive the sink; RunOutputs::Finish
    // destroys the sink first.
    const OutputOptions& options_;
    std::shared_ptr<const TextFont> font_;
    bool png_ = false;
    std::unique_ptr<CairoCanvas> image_;
    std::unique_ptr<SvgCanvas> svg_;
    std::unique_ptr<GifWriter> gif_;
    int gifStep_ = 1;
    std::uint64_t frame_ = 0;
    bool drawPng_ = false, drawGif_ = false, drawImage_ = false;
    std::uint64_t pngFrames_ = 0, svgFrames_ = 0;
    const fs::path* shot_ = nullptr;
    std::vector<std::string> shotsWritten_;
    std::vector<std::string> errors_;
};

// [SECTION] Run

RunOutputs::RunOutputs(host::Host& host, OutputOptions options) : host_(host), options_(std::move(options)) {
    // Without frame outputs the host keeps its canvas. RunFrames still runs, and Finish can still
    // draw the settings pages.
    if (!options_.WantsFrames()) return;
    // Options built without the command line have not passed its range check, and a 0 would be a
    // division by zero in the sink.
    if (options_.every == 0) options_.every = 1;
    sink_ = std::make_unique<FrameSink>(options_, host_.Options().framesPerSecond);
    // Kept so the host can go on drawing to it through the tee, and so Finish can give it back.
    previous_ = host_.CurrentCanvas();
    tee_ = std::make_unique<host::TeeCanvas>(std::vector<host::Canvas*>{previous_, sink_.get()}, 1);
    host_.SetCanvas(tee_.get());
}

RunOutputs::~RunOutputs() { Finish(); }

// Runs one frame at a time so the bar can move between frames. It is enabled only when stderr is a
// terminal, which keeps its control codes out of logs.
void RunOutputs::RunFrames(std::uint64_t count) {
    ProgressBar progress(count, isatty(STDERR_FILENO) == 1);
    // Turns ticks into game time: at 60 ticks a second, 3600 ticks show as 60.0 s.
    const double tickSeconds = 1.0 / host_.Options().ticksPerSecond;
    for (std::uint64_t done = 0; done < count; ++done) {
        host_.RunFrames(1);
        progress.Update(done + 1, static_cast<double>(host_.Ticks()) * tickSeconds);
    }
    progress.Finish();
}

// Does its work once; the flag is set first, so the call from the destructor after an explicit one
// does nothing.
bool RunOutputs::Finish() {
    if (finished_) return true;
    finished_ = true;
    std::vector<std::string> written, failures;
    if (sink_) {
        // The host must let go of the tee before it is destroyed, and the tee holds a plain
        // pointer to the sink, so the order is canvas, tee, sink.
        if (tee_) host_.SetCanvas(previous_);
        sink_->Close(written, failures);
        tee_.reset();
        sink_.reset();
    }
    if (!options_.settingsFolder.empty()) {
        // The pages the host has read, as they stand at the end of the run.
        const PictureResult pictures = WriteSettingsPictures(host_, options_.settingsFolder);
        for (const fs::path& file : pictures.written) written.push_back(file.string());
        failures.insert(failures.end(), pictures.errors.begin(), pictures.errors.end());
        if (host_.SettingsPages().empty()) host_.Print(Stream::Notice, "the host has read no settings page to draw");
    }
    // Lines are gathered first and printed here, after the host's own canvas is back and the files
    // are closed.
    for (const std::string& line : written) host_.Print(Stream::Notice, "wrote " + line);
    for (const std::string& line : failures) host_.Print(Stream::Notice, "cannot write " + line);
    return failures.empty();
}

}  // namespace trendora::render
