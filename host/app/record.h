// --record FILE: every drawn frame's canvas calls as JSON Lines, one object per frame, in call
// order: {"frame": N, "calls": [["SetColor", R, G, B, A], ["SetPosition", X, Y], ...]}.
// - Reads the host's own recording canvas after each frame; frames without calls are written too.
// - Numbers read back exactly (floats widened to double, pixels as integers); text that is not
//   UTF-8 has its bad bytes replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "trendora/host/canvas.h"
#include "trendora/host/host.h"

namespace trendora::host {

// One frame as one JSON line, without the line end.
std::string FrameRecordLine(std::uint64_t frame, const std::vector<CanvasCall>& calls);

class FrameRecorder {
public:
    // Opens (truncates) the file; null with `error` set when it cannot be written.
    static std::unique_ptr<FrameRecorder> Open(const std::filesystem::path& file, std::string& error);

    // Records every later frame of the host. Attach before anything takes over the host's canvas:
    // the recorder keeps reading the host's own recording canvas, which a tee still feeds.
    // False when the host's current canvas is not a recording canvas.
    // The recorder must outlive the host's frames.
    bool Attach(Host& host);

    bool Failed() const { return failed_; }

private:
    explicit FrameRecorder(std::ofstream out) : out_(std::move(out)) {}
    void Write(std::uint64_t frame);

    std::ofstream out_;
    const RecordingCanvas* canvas_ = nullptr;
    bool failed_ = false;
};

}  // namespace trendora::host
