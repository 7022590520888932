// --record FILE: every drawn frame's canvas calls as JSON Lines, one object per frame, in call
// order: {"frame": N, "calls": [["SetColor", R, G, B, A], ["SetPosition", X, Y], ...]}.
// - Reads the host's own recording canvas after each frame; frames without calls are written too.
// - Each line is FrameRecordLine (trendora/host/frame_record.h); this is only the file writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "trendora/host/canvas.h"
#include "trendora/host/host.h"

namespace trendora::host {

class FrameRecorder {
public:
    // Opens (truncates) the file; null with `error` set ("cannot write: reason") when it cannot.
    static std::unique_ptr<FrameRecorder> Open(const std::filesystem::path& file, std::string& error);

    // Records every later frame of the host. Attach before anything takes over the host's canvas:
    // the recorder keeps reading the host's own recording canvas, which a tee still feeds.
    // False when the host's current canvas is not a recording canvas.
    // The recorder must outlive the host's frames.
    bool Attach(Host& host);

    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }  // the system's reason, once Failed

private:
    explicit FrameRecorder(std::FILE* out) : out_(out) {}
    void Write(std::uint64_t frame);

    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Close> out_;
    std::string error_;
    const RecordingCanvas* canvas_ = nullptr;
    bool failed_ = false;
};

}  // namespace trendora::host
