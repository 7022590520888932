// A video of a run through FFmpeg's libraries: H.264 (yuv420p, so browsers and phones play it) in
// an MP4 file, or VP9 in a WebM file when the name ends in ".webm". Frames are converted and
// encoded as they are added; nothing is kept on disk but the file itself.
// - Speed: x264 at preset "ultrafast" (VP9 at its real-time settings), on every core, so a run at
//   1920x1080 and 60 frames a second encodes faster than real time on two cores.
// - Sides must be even (yuv420p halves the colour planes); Open refuses odd sides.
// - Close writes what the encoder still holds and the file's index; a video cut short by Close is
//   a complete, playable file. Failures come back as results naming the file and the reason;
//   nothing throws.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "trendora/host/result.h"
#include "trendora/render/replay.h"

namespace trendora::render {

class VideoWriter {
public:
    // A video of `frames` frames every `seconds` seconds (60 and 1: 60 a second; 60 and 7: every
    // 7th frame of a 60-a-second run). Fails when the file or encoder cannot be opened.
    static host::Result<std::unique_ptr<VideoWriter>> Open(const std::filesystem::path& file, int width, int height,
                                                           int frames, int seconds);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Encodes the image (RGB24 or ARGB32 of the video's size) as the next frame. `changed`: the
    // boxes where it may differ from the image added before (empty: anywhere); only they are
    // converted anew. After a failure every later frame is refused with the same reason.
    host::Result<> AddFrame(cairo_surface_t* image, const std::vector<PixelBox>& changed = {});
    // Flushes the encoder and writes the file's index.
    host::Result<> Close();

    int Width() const;
    int Height() const;
    std::int64_t FramesWritten() const;
    const char* CodecName() const;  // "h264" or "vp9"

private:
    struct State;
    explicit VideoWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace trendora::render
