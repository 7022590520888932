/*
 * Turns the frames of a run into files and gathers the outcome as report lines. The factories wrap
 * each kind of picture output as a PictureSink: Wants picks the frames, Add takes them, and Finish
 * hands over the report. The GIF and the video are opened at the first picture, which gives their
 * size, while RecordFile has its file open from the start. Failures are kept for Finish; frame
 * files, the video and the recording stop after their first one.
 */
#include "frame_sinks.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <utility>

#include "run_outputs.h"
#include "trendora/render/gif_writer.h"
#include "trendora/render/image_files.h"
#include "trendora/render/video_writer.h"
#include "trendora/support/frame_record.h"
#include "trendora/text_tools.h"

namespace trendora::app {
namespace {

namespace fs = std::filesystem;

constexpr int kGifHalfFrom = 1280;  // pictures at least this wide are halved in the GIF

std::string Size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// [SECTION] Frame files

// One file per wanted frame in a folder: a PNG of the picture, or an SVG replaying the frame.
class FrameFilesSink final : public PictureSink {
public:
    using Write = std::function<host::Result<>(const Picture& picture, const fs::path& file)>;

    // The step must be at least 1, because Wants divides by it; the factories raise 0 to 1. With a
    // step of 5, frames 0, 5 and 10 are taken.
    FrameFilesSink(std::string kind, fs::path folder, std::uint64_t every, bool raster, Write write)
        : kind_(std::move(kind)),
          folder_(std::move(folder)),
          every_(every),
          raster_(raster),
          write_(std::move(write)) {}

    bool Wants(std::uint64_t frame) const override { return frame % every_ == 0; }
    bool Raster() const override { return raster_; }
    void Add(const Picture& picture) override {
        if (failed_) return;
        const fs::path file = folder_ / render::FrameFileName(picture.frame.number, text::Lower(kind_));
        if (host::Result<> written = write_(picture, file); !written) {
            report_.failures.push_back("--" + text::Lower(kind_) + " " + written.Error());
            failed_ = true;  // one report is enough; the folder is likely gone or full
            return;
        }
        ++written_;
    }
    host::Report Finish() override {
        // Frames written before a failure still count, so a report can hold both a failure and a
        // written line. The report is then moved out, so Finish is meant for one call.
        if (written_ > 0)
            report_.written.push_back(std::to_string(written_) + " " + kind_ + " frame(s) in " + folder_.string());
        return std::move(report_);
    }

private:
    std::string kind_;  // "PNG", "SVG": the option, the files' ending and the report say it
    fs::path folder_;
    std::uint64_t every_;
    bool raster_;
    Write write_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
    host::Report report_;
};

// [SECTION] Animation and video

class GifSink final : public PictureSink {
public:
    GifSink(fs::path file, std::uint64_t step, int delay) : file_(std::move(file)), step_(step), delay_(delay) {}

    bool Wants(std::uint64_t frame) const override { return frame % step_ == 0; }
    void Add(const Picture& picture) override {
        // The first picture sets the size the writer is made with. One 1279 wide is passed with a
        // divisor of 1, one 1280 wide with 2.
        if (!gif_) {
            const int width = cairo_image_surface_get_width(picture.image);
            const int height = cairo_image_surface_get_height(picture.image);
            gif_ = std::make_unique<render::GifWriter>(file_, width, height, width >= kGifHalfFrom ? 2 : 1, delay_);
        }
        gif_->AddFrame(picture.image);
    }
    host::Report Finish() override {
        host::Report report;
        // No picture came, so there is no file to close and the report stays empty.
        if (!gif_) return report;
        if (host::Result<> closed = gif_->Close(); !closed) {
            report.failures.push_back("--gif " + closed.Error());
        } else {
            report.written.push_back(file_.string() + " (" + Size(gif_->Width(), gif_->Height()) + ", " +
                                     std::to_string(gif_->FramesWritten()) + " GIF frame(s))");
        }
        gif_.reset();
        return report;
    }

private:
    fs::path file_;
    std::uint64_t step_;
    int delay_;
    std::unique_ptr<render::GifWriter> gif_;
};

class VideoSink final : public PictureSink {
public:
    VideoSink(fs::path file, int fps, std::uint64_t every) : file_(std::move(file)), fps_(fps), every_(every) {}

    bool Wants(std::uint64_t frame) const override { return frame % every_ == 0; }
    void Add(const Picture& picture) override {
        if (failed_) return;
        if (!video_) {
            // The step is capped at 1,000,000 before the cast, since a 64-bit step such as
            // 5,000,000,000 would not fit an int.
            auto opened = render::VideoWriter::Open(file_, cairo_image_surface_get_width(picture.image),
                                                    cairo_image_surface_get_height(picture.image), fps_,
                                                    static_cast<int>(std::min<std::uint64_t>(every_, 1'000'000)));
            // Sets failed_, so later pictures do not try to open the file again.
            if (!opened) return Fail(opened.Error());
            video_ = std::move(*opened);
        }
        if (host::Result<> added = video_->AddFrame(picture.image, picture.changed); !added) Fail(added.Error());
    }
    host::Report Finish() override {
        // Also runs after a failed AddFrame, so the report may name both that failure and the
        // file. When opening failed there is no writer, and the failure stands alone.
        if (video_) {
            const host::Result<> closed = video_->Close();
            if (closed) {
                report_.written.push_back(file_.string() + " (" + Size(video_->Width(), video_->Height()) + ", " +
                                          video_->CodecName() + ", " + std::to_string(video_->FramesWritten()) +
                                          " frame(s))");
            } else if (!failed_) {
                // A failing Close adds a line just when no failure has been reported yet.
                Fail(closed.Error());
            }
            video_.reset();
        }
        return std::move(report_);
    }

private:
    // The encoder keeps what it has; Finish ends the file.
    void Fail(const std::string& error) {
        report_.failures.push_back("--video " + error);
        failed_ = true;
    }

    fs::path file_;
    int fps_;
    std::uint64_t every_;
    std::unique_ptr<render::VideoWriter> video_;
    bool failed_ = false;
    host::Report report_;
};

class ShotsSink final : public PictureSink {
public:
    explicit ShotsSink(std::map<std::uint64_t, fs::path> shots) : shots_(std::move(shots)) {}

    bool Wants(std::uint64_t frame) const override { return shots_.contains(frame); }
    void Add(const Picture& picture) override {
        // at throws for a frame outside the map, so Add relies on Wants having accepted the frame.
        const fs::path& file = shots_.at(picture.frame.number);
        if (host::Result<> written = render::WritePng(picture.image, file); written) {
            report_.written.push_back(file.string());
        } else {
            // No flag stops this sink: every shot has its own path, and a failed one does not keep
            // the next from being tried.
            report_.failures.push_back("--shot " + written.Error());
        }
    }
    host::Report Finish() override { return std::move(report_); }

private:
    std::map<std::uint64_t, fs::path> shots_;
    host::Report report_;
};

}  // namespace

std::unique_ptr<PictureSink> PngFiles(fs::path folder, std::uint64_t every) {
    return std::make_unique<FrameFilesSink>(
        "PNG", std::move(folder), std::max<std::uint64_t>(every, 1), true,
        [](const Picture& picture, const fs::path& file) { return render::WritePng(picture.image, file); });
}
std::unique_ptr<PictureSink> SvgFiles(fs::path folder, std::uint64_t every) {
    // Raster is false, so the image may be null; the writer gets the frame and what is needed to
    // replay it instead.
    return std::make_unique<FrameFilesSink>("SVG", std::move(folder), std::max<std::uint64_t>(every, 1), false,
                                            [](const Picture& picture, const fs::path& file) {
                                                return render::WriteSvgFrame(file, picture.frame, picture.scene,
                                                                             picture.view, picture.scale, picture.font);
                                            });
}
std::unique_ptr<PictureSink> GifFile(fs::path file, std::uint64_t step, int delay) {
    return std::make_unique<GifSink>(std::move(file), std::max<std::uint64_t>(step, 1), delay);
}
std::unique_ptr<PictureSink> VideoFile(fs::path file, int fps, std::uint64_t every) {
    return std::make_unique<VideoSink>(std::move(file), std::max(fps, 1), std::max<std::uint64_t>(every, 1));
}
std::unique_ptr<PictureSink> Shots(std::map<std::uint64_t, fs::path> shots) {
    return std::make_unique<ShotsSink>(std::move(shots));
}

// [SECTION] Recording

host::Result<std::unique_ptr<RecordFile>> RecordFile::Open(const fs::path& file) {
    if (host::Result<> prepared = PrepareOutputFile(file); !prepared) return host::Fail(prepared.Error());
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return host::Fail(std::string("cannot write: ") + std::strerror(errno));
    // The constructor is private, so make_unique cannot reach it. From here the object owns the
    // open file.
    return std::unique_ptr<RecordFile>(new RecordFile(file, out));
}

void RecordFile::Add(const host::Frame& frame) {
    // Does nothing after the first error or once Finish has taken the file, so the first reason is
    // the one reported.
    if (!error_.empty() || !out_) return;
    try {
        std::string line = support::FrameRecordLine(frame.number, frame.calls);
        line += '\n';
        // Cleared so that a value left by an earlier call is not taken for the reason of this
        // failure.
        errno = 0;
        if (std::fwrite(line.data(), 1, line.size(), out_.get()) != line.size() || std::fflush(out_.get()) != 0)
            error_ = errno != 0 ? std::strerror(errno) : "write failed";
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise take it. Errors
        // end up in error_ and do not reach the thread that draws.
        error_ = "out of memory";
    } catch (const std::exception& error) {
        error_ = error.what();
    } catch (...) {
        error_ = "the line of a frame could not be made";
    }
}

host::Report RecordFile::Finish() {
    host::Report report;
    // release gives up the file first, or the deleter would close it twice. fclose comes before
    // the test of error_, so the file is closed even after an earlier error, whose text is kept.
    if (out_ && std::fclose(out_.release()) != 0 && error_.empty()) error_ = std::strerror(errno);
    if (!error_.empty()) report.failures.push_back("--record " + file_.string() + ": cannot write: " + error_);
    return report;
}

}  // namespace trendora::app
