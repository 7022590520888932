#include "trendora/render/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "trendora/support/bounded_queue.h"
#include "trendora/support/quiet_thread.h"
#include "trendora/text_tools.h"

namespace trendora::render {
namespace {

constexpr int kBoxAlign = 16;  // boxes converted on their own start and end on this grid
// Frames converted and waiting for the encoder: enough that drawing goes on while the encoder
// works on one, and little memory (3 MB each at 1920x1080).
constexpr int kWaitingFrames = 3;
// The boxes that changed in this many frames are remembered: a spare YUV picture that last held a
// frame at most this old is brought up to date by converting only them.
constexpr std::size_t kRememberedChanges = 8;

int AlignDown(int value) { return value / kBoxAlign * kBoxAlign; }

// The box on the conversion grid, clipped to the picture; empty when nothing of it is inside.
PixelBox Aligned(const PixelBox& box, int width, int height) {
    const int x0 = std::clamp(AlignDown(box.x), 0, width), y0 = std::clamp(AlignDown(box.y), 0, height);
    const int x1 = std::clamp(AlignDown(box.x + box.w + kBoxAlign - 1), x0, width);
    const int y1 = std::clamp(AlignDown(box.y + box.h + kBoxAlign - 1), y0, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

struct VideoWriter::State {
    std::filesystem::path file;
    int width = 0, height = 0;
    AVFormatContext* format = nullptr;  // owns the stream and the file
    bool fileOpen = false;
    bool headerWritten = false;
    AVStream* stream = nullptr;
    std::unique_ptr<AVCodecContext, CodecContextFree> codec;
    std::unique_ptr<AVPacket, PacketFree> packet;
    std::int64_t frames = 0;  // handed to the encoder
    bool closed = false;
    const char* codecName = "h264";

    // The encoder's thread takes the pool's pictures in order from `ready` (closed at the end) and
    // gives them back to `spare`. Guarded by `mutex`: `spare`, `encoded` and `error`.
    std::thread encoder;
    support::BoundedQueue<AVFrame*> ready{kWaitingFrames};
    std::mutex mutex;
    std::condition_variable moved;
    std::vector<std::unique_ptr<AVFrame, FrameFree>> pool;
    // The frame number each picture of the pool holds (converted whole or by boxes since), -1 when
    // none; and the boxes that changed in the latest frames (empty: anywhere), the newest last.
    // Only the thread that adds frames reads and writes these.
    std::map<const AVFrame*, std::int64_t> holds;
    std::deque<std::vector<PixelBox>> changes;
    // The newest picture given back is taken first: it held the latest frame, so the fewest boxes
    // need converting to bring it up to the next.
    std::vector<AVFrame*> spare;
    std::int64_t encoded = 0;
    std::string error;

    ~State() {
        Stop();
        if (format) {
            if (fileOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // The first failure is the video's: every later call answers with it.
    host::Failure Fail(const std::string& what, int code) {
        std::lock_guard lock(mutex);
        if (error.empty()) error = file.string() + ": " + what + (code < 0 ? ": " + AvError(code) : std::string());
        return host::Fail(error);
    }

    host::Result<> Status() {
        std::lock_guard lock(mutex);
        if (error.empty()) return {};
        return host::Fail(error);
    }

    // The encoder's thread: encodes what is ready until the end; after a failure it only gives the
    // frames back.
    void Run() {
        while (const std::optional<AVFrame*> next = ready.Pop()) {
            const bool done = Status().Ok() && Encode(*next).Ok();
            {
                std::lock_guard lock(mutex);
                if (done) ++encoded;
                spare.push_back(*next);
            }
            moved.notify_all();
        }
    }

    // Lets the encoder's thread finish what is ready, and waits for it.
    void Stop() {
        ready.Close();
        if (encoder.joinable()) encoder.join();
    }

    // Hands the frame (null: the end) to the encoder and writes every packet it gives back.
    host::Result<> Encode(const AVFrame* input) {
        int result = avcodec_send_frame(codec.get(), input);
        if (result < 0) return Fail("cannot encode", result);
        while (true) {
            result = avcodec_receive_packet(codec.get(), packet.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return {};
            if (result < 0) return Fail("cannot encode", result);
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            result = av_interleaved_write_frame(format, packet.get());
            av_packet_unref(packet.get());
            if (result < 0) return Fail("cannot write", result);
        }
    }
};

VideoWriter::VideoWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

VideoWriter::~VideoWriter() { (void)Close(); }  // a caller that wants the outcome closes first

host::Result<std::unique_ptr<VideoWriter>> VideoWriter::Open(const std::filesystem::path& file, int width, int height,
                                                             int frames, int seconds) {
    av_log_set_level(AV_LOG_ERROR);
    auto state = std::make_unique<State>();
    state->file = file;
    state->width = width;
    state->height = height;
    const auto fail = [&](const std::string& what, int code = 0) -> host::Result<std::unique_ptr<VideoWriter>> {
        return state->Fail(what, code);
    };
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0)
        return fail("the video's sides must be even, got " + std::to_string(width) + "x" + std::to_string(height));
    const bool webm = text::EndsWithIgnoringCase(file.string(), ".webm");
    state->codecName = webm ? "vp9" : "h264";
    int result = avformat_alloc_output_context2(&state->format, nullptr, webm ? "webm" : "mp4", file.c_str());
    if (result < 0 || !state->format) return fail("cannot set up the container", result);
    const AVCodec* encoder =
        webm ? avcodec_find_encoder_by_name("libvpx-vp9") : avcodec_find_encoder_by_name("libx264");
    if (!encoder) encoder = avcodec_find_encoder(webm ? AV_CODEC_ID_VP9 : AV_CODEC_ID_H264);
    if (!encoder) return fail(std::string("no ") + state->codecName + " encoder in this FFmpeg");
    state->stream = avformat_new_stream(state->format, nullptr);
    state->codec.reset(avcodec_alloc_context3(encoder));
    if (!state->stream || !state->codec) return fail("out of memory");
    AVCodecContext* c = state->codec.get();
    c->width = width;
    c->height = height;
    frames = std::max(frames, 1);
    seconds = std::max(seconds, 1);
    c->time_base = AVRational{seconds, frames};
    c->framerate = AVRational{frames, seconds};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = std::max(2 * frames / seconds, 1);  // a key frame every two seconds
    c->thread_count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (state->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* settings = nullptr;
    if (webm) {
        av_dict_set(&settings, "deadline", "realtime", 0);
        av_dict_set(&settings, "cpu-used", "8", 0);
        av_dict_set(&settings, "row-mt", "1", 0);
        av_dict_set(&settings, "crf", "32", 0);
        c->bit_rate = 0;
    } else {
        av_dict_set(&settings, "preset", "ultrafast", 0);
        av_dict_set(&settings, "crf", "23", 0);
    }
    result = avcodec_open2(c, encoder, &settings);
    av_dict_free(&settings);
    if (result < 0) return fail("cannot open the encoder", result);
    result = avcodec_parameters_from_context(state->stream->codecpar, c);
    if (result < 0) return fail("cannot set up the stream", result);
    state->stream->time_base = c->time_base;
    state->stream->avg_frame_rate = c->framerate;

    state->packet.reset(av_packet_alloc());
    if (!state->packet) return fail("out of memory");
    for (int i = 0; i < kWaitingFrames; ++i) {
        std::unique_ptr<AVFrame, FrameFree> copy(av_frame_alloc());
        if (!copy) return fail("out of memory");
        copy->format = c->pix_fmt;
        copy->width = width;
        copy->height = height;
        result = av_frame_get_buffer(copy.get(), 0);
        if (result < 0) return fail("out of memory", result);
        state->spare.push_back(copy.get());
        state->holds[copy.get()] = -1;
        state->pool.push_back(std::move(copy));
    }

    result = avio_open(&state->format->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) return fail("cannot write", result);
    state->fileOpen = true;
    AVDictionary* muxer = nullptr;
    if (!webm) av_dict_set(&muxer, "movflags", "+faststart", 0);  // the index first: plays while loading
    result = avformat_write_header(state->format, &muxer);
    av_dict_free(&muxer);
    if (result < 0) return fail("cannot write", result);
    state->headerWritten = true;
    state->encoder = support::StartQuietThread([s = state.get()] { s->Run(); });
    return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(state)));
}

host::Result<> VideoWriter::AddFrame(cairo_surface_t* image, const std::vector<PixelBox>& changed) {
    State& s = *state_;
    if (host::Result<> status = s.Status(); !status) return status;
    if (s.closed) return s.Fail("the video is closed", 0);
    cairo_surface_flush(image);
    if (cairo_image_surface_get_width(image) != s.width || cairo_image_surface_get_height(image) != s.height)
        return s.Fail("a frame of another size", 0);
    // The changes of this frame, then a spare picture brought up to it: Cairo's pixels are
    // native-endian 32-bit words (B, G, R, A or unused in memory here, what libyuv calls ARGB), and
    // a picture that held a recent frame needs only the boxes changed since, each converted on a
    // 16-pixel grid so chroma pairs stay whole (the video's sides are even, so a box clipped to
    // them does too).
    s.changes.push_back(changed);
    if (s.changes.size() > kRememberedChanges) s.changes.pop_front();
    AVFrame* yuv = nullptr;
    {
        std::unique_lock lock(s.mutex);
        s.moved.wait(lock, [&] { return !s.spare.empty() || !s.error.empty(); });
        if (!s.error.empty()) return host::Fail(s.error);
        yuv = s.spare.back();
        s.spare.pop_back();
    }
    const auto giveBack = [&] {
        std::lock_guard lock(s.mutex);
        s.spare.push_back(yuv);
    };
    // The encoder may still hold the picture's buffer: then it gets a copy of its own.
    int result = av_frame_make_writable(yuv);
    if (result < 0) {
        giveBack();
        return s.Fail("out of memory", result);
    }
    std::int64_t& held = s.holds[yuv];
    const std::size_t known = s.changes.size();
    bool whole = held < 0 || s.frames - held > static_cast<std::int64_t>(known);
    std::vector<PixelBox> boxes;
    for (std::size_t i = whole ? known : known - static_cast<std::size_t>(s.frames - held); i < known; ++i) {
        if (s.changes[i].empty()) whole = true;
        for (const PixelBox& box : s.changes[i]) AddMerged(boxes, Aligned(box, s.width, s.height));  // converted once
    }
    const std::uint8_t* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const auto convert = [&](const PixelBox& box) {
        const auto row = [](int y, int linesize) { return static_cast<std::ptrdiff_t>(y) * linesize; };
        const int x0 = box.x, y0 = box.y;
        return libyuv::ARGBToI420(
                   data + row(y0, stride) + x0 * 4, stride, yuv->data[0] + row(y0, yuv->linesize[0]) + x0,
                   yuv->linesize[0], yuv->data[1] + row(y0 / 2, yuv->linesize[1]) + x0 / 2, yuv->linesize[1],
                   yuv->data[2] + row(y0 / 2, yuv->linesize[2]) + x0 / 2, yuv->linesize[2], box.w, box.h) == 0;
    };
    bool converted = true;
    if (whole) {
        converted = convert({0, 0, s.width, s.height});
    } else {
        for (const PixelBox& box : boxes) converted = convert(box) && converted;
    }
    if (!converted) {
        held = -1;
        giveBack();
        return s.Fail("cannot convert the frame's colours", 0);
    }
    held = s.frames;
    yuv->pts = s.frames++;
    if (!s.ready.Push(yuv)) {  // never while the video is open: the pool bounds what is ready
        giveBack();
        return s.Fail("the video is closed", 0);
    }
    return {};
}

host::Result<> VideoWriter::Close() {
    State& s = *state_;
    if (s.closed) return s.Status();
    s.closed = true;
    s.Stop();
    if (s.Status()) (void)s.Encode(nullptr);  // a failure is kept in the state
    if (s.headerWritten) {
        const int result = av_write_trailer(s.format);
        if (result < 0) s.Fail("cannot write the end of the file", result);
    }
    if (s.fileOpen) {
        const int result = avio_closep(&s.format->pb);
        s.fileOpen = false;
        if (result < 0) s.Fail("cannot write", result);
    }
    return s.Status();
}

int VideoWriter::Width() const { return state_->width; }
int VideoWriter::Height() const { return state_->height; }
std::int64_t VideoWriter::FramesWritten() const {
    std::lock_guard lock(state_->mutex);
    return state_->encoded;
}
const char* VideoWriter::CodecName() const { return state_->codecName; }

}  // namespace trendora::render
