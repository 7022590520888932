/*
 * Writes one line of canvas calls per frame to a file. Open creates the recorder, and Attach finds
 * the canvas and registers an observer that calls Write after that. The first failure ends all
 * writing and keeps its reason.
 */
#include "record.h"

#include <cerrno>
#include <cstring>

#include "trendora/host/frame_record.h"

namespace trendora::host {

std::unique_ptr<FrameRecorder> FrameRecorder::Open(const std::filesystem::path& file, std::string& error) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) {
        error = std::string("cannot write: ") + std::strerror(errno);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<FrameRecorder>(new FrameRecorder(out));
}

bool FrameRecorder::Attach(Host& host) {
    canvas_ = dynamic_cast<const RecordingCanvas*>(host.CurrentCanvas());
    if (!canvas_) return false;
    host.AddFrameObserver([this](std::uint64_t frame) { Write(frame); });
    return true;
}

void FrameRecorder::Write(std::uint64_t frame) {
    if (failed_) return;
    try {
        std::string line = FrameRecordLine(frame, canvas_->Calls());
        line += '\n';
        // Cleared so that an old error is not reported as this write's reason.
        errno = 0;
        // Flushed per frame: a run cut short keeps every frame it drew.
        failed_ = std::fwrite(line.data(), 1, line.size(), out_.get()) != line.size() || std::fflush(out_.get()) != 0;
        if (failed_) error_ = errno != 0 ? std::strerror(errno) : "write failed";
    } catch (...) {
        // Caught here so that no exception leaves the observer.
        failed_ = true;
        error_ = "out of memory";
    }
}

}  // namespace trendora::host
