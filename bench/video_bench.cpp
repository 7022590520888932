// Speed of trendora-host's video output: the real match played from its recording at 3:00, the line
// example drawing over the scene on a 1920x1080 screen, every frame encoded to MP4 (H.264,
// ultrafast, CRF 23) as the program does it, whole or scaled (--scale 0.6667: 1280x720); and, for
// scale, libavcodec's encoder alone with the same settings on the same frames held as raw YUV in
// memory. Figures: simulated seconds per wall second (real time is 1.0)
// and the process's CPU per simulated second. The recording is read from ../shared/data/ beside the
// project; without it the benchmarks report that they skipped.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_home.h"
#include "run_outputs.h"
#include "trendora/host/host.h"
#include "trendora/render/font.h"
#include "trendora/render/replay.h"
#include "trendora/render/view_scaler.h"
#include "trendora/sim/session_control.h"
#include "trendora/sim/telemetry.h"

namespace {

// The font the benchmarks draw and measure with, loaded once for the program.
const std::shared_ptr<const trendora::render::TextFont>& Font() {
    static const std::shared_ptr<const trendora::render::TextFont> font = trendora::render::LoadFont();
    return font;
}

namespace fs = std::filesystem;

const fs::path kMatch = fs::path(TRENDORA_SOURCE_DIR) / ".." / "shared" / "data" / "ranked-2v2-match.positions.json";
constexpr double kFrom = 180.0;  // 3:00 into the recording: play, not the kick-off countdown
constexpr int kWarmUpSeconds = 10;
// The simulated seconds every case encodes, the same frames in each: the pipeline from opening the
// file to closing it, the encoder alone from its first frame to its flush.
constexpr int kSpanSeconds = 5;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The host as trendora-host makes it for pictures: the screen's size, text measured with the font;
// the match from 3:00 and the line example running for ten seconds before anything is timed.
struct MatchRun {
    MatchRun(int width, int height, trendora::sim::Recording recording) {
        trendora::host::HostOptions options = home.QuietHost();
        options.screenWidth = width;
        options.screenHeight = height;
        options.textMetrics = trendora::render::FontMetrics(Font());
        host.emplace(options);
        session = trendora::sim::SessionControl::Install(host->Console(), host->Frames());
        session->Play(std::move(recording));
        session->Seek(kFrom);
        host->Console().Execute("plugin load TrendoraExamples");
        host->Console().Execute("GRAPHTEST 0");
        // The graph's history full, as it is for all but the first seconds of a clip: every
        // benchmark here times the same steady frames.
        host->Frames().RunFrames(static_cast<std::uint64_t>(kWarmUpSeconds * host->Options().framesPerSecond));
    }
    ~MatchRun() {
        session.reset();
        host.reset();
    }

    const trendora::bench::TempHome home{{"Trendora", "TrendoraExamples"}};
    std::optional<trendora::host::Host> host;
    std::shared_ptr<trendora::sim::SessionControl> session;
};

std::optional<trendora::sim::Recording> ReadMatch(benchmark::State& state) {
    trendora::sim::TelemetryParse parsed = trendora::sim::ReadTelemetry(kMatch);
    if (!parsed) {
        state.SkipWithError(("no recording at " + kMatch.string()).c_str());
        return std::nullopt;
    }
    return std::move(*parsed);
}

// Arg 2 of a case: the --scale, in ten-thousandths.
double ScaleArg(const benchmark::State& state) { return static_cast<double>(state.range(2)) / 10000.0; }

// The pictures' size at that scale, as the program makes it for a video (even sides).
std::pair<int, int> ScaledSize(int width, int height, double scale) {
    const auto side = [&](int length) {
        const int scaled = static_cast<int>(std::lround(length * scale));
        return std::max(2, scaled - scaled % 2);
    };
    return {side(width), side(height)};
}

void CountCpu(benchmark::State& state, double cpuBefore) {
    // The CPU time of all the process's threads (the worker's and the encoder's included) per
    // simulated second: on an otherwise idle machine of N cores, real time needs at most N.
    const double simulated = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1) * kSpanSeconds);
    state.counters["process_cpu_s_per_sim_s"] = (ProcessCpuSeconds() - cpuBefore) / simulated;
    state.counters["sim_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}

// Args: the screen's width and height, the scale (ten-thousandths), 1 for WebM (VP9) instead of
// MP4. Each iteration writes the span's video whole, as a run of the program does: the outputs set
// up, every frame drawn, painted, scaled, converted and encoded, the queue emptied and the file closed.
void BM_VideoRealMatchLine(benchmark::State& state) {
    auto recording = ReadMatch(state);
    if (!recording) return;
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    MatchRun run(width, height, std::move(*recording));
    trendora::app::OutputOptions outputs;
    outputs.width = width;
    outputs.height = height;
    outputs.scale = ScaleArg(state);
    outputs.videoFile = run.home.Path() / (state.range(3) ? "run.webm" : "run.mp4");
    const auto frames = static_cast<std::uint64_t>(kSpanSeconds * run.host->Options().framesPerSecond);
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        trendora::app::RunOutputs video(*run.host, outputs, Font(),
                                        [session = run.session] { return session->Scene(); });
        video.RunFrames(frames);
        if (!video.Finish()) state.SkipWithError("the video could not be written");
    }
    CountCpu(state, cpuBefore);
}
// One iteration a repetition: each repetition starts the match anew, so every one encodes the
// same frames as the encoder alone does.
BENCHMARK(BM_VideoRealMatchLine)
    ->Args({1920, 1080, 10000, 0})
    ->Args({1920, 1080, 6667, 0})
    ->Args({1920, 1080, 6667, 1})
    ->ArgNames({"width", "height", "scale", "webm"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);

// [SECTION] Painting alone

// The worker's painting of BM_VideoRealMatchLine's frames without the encoder: the scene built and
// the frame painted over it (only what changed), two simulated seconds recorded before the timing
// and painted again and again. Arg: 1 for the scene, 0 for the calls alone.
void BM_PaintRealMatchLine(benchmark::State& state) {
    auto recording = ReadMatch(state);
    if (!recording) return;
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool withScene = state.range(2) != 0;
    MatchRun run(width, height, std::move(*recording));
    const int fps = run.host->Options().framesPerSecond;
    std::vector<std::pair<trendora::host::Frame, trendora::support::SceneState>> frames;
    run.host->Outputs().OnFrame(
        [&](const trendora::host::Frame& frame) { frames.emplace_back(frame, run.session->Scene()); });
    run.host->Frames().RunFrames(static_cast<std::uint64_t>(2 * fps));
    trendora::render::FrameImage image(width, height, Font());
    std::size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < fps; ++i) {
            const auto& [frame, sceneState] = frames[next++ % frames.size()];
            if (withScene) {
                const trendora::support::ScenePicture scene =
                    trendora::support::BuildScene(sceneState, width, height, trendora::render::SceneMeasure(Font()));
                image.Paint(frame, &scene);
            } else {
                image.Paint(frame);
            }
        }
    }
    state.counters["ms_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * fps),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PaintRealMatchLine)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({1280, 720, 1})
    ->ArgNames({"width", "height", "scene"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// [SECTION] The encoder alone

struct Encoder {
    struct Free {
        void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
        void operator()(AVFrame* f) const { av_frame_free(&f); }
        void operator()(AVPacket* p) const { av_packet_free(&p); }
    };
    std::unique_ptr<AVCodecContext, Free> codec;
    std::unique_ptr<AVPacket, Free> packet{av_packet_alloc()};
    std::int64_t bytes = 0;

    // The settings the video writer uses for MP4: libx264, ultrafast, CRF 23, a key frame every two
    // seconds, every core.
    Encoder(int width, int height, int fps) {
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        codec.reset(avcodec_alloc_context3(x264));
        AVCodecContext* c = codec.get();
        c->width = width;
        c->height = height;
        c->time_base = AVRational{1, fps};
        c->framerate = AVRational{fps, 1};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = 2 * fps;
        c->thread_count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        AVDictionary* settings = nullptr;
        av_dict_set(&settings, "preset", "ultrafast", 0);
        av_dict_set(&settings, "crf", "23", 0);
        avcodec_open2(c, x264, &settings);
        av_dict_free(&settings);
    }
    void Send(const AVFrame* frame) {
        avcodec_send_frame(codec.get(), frame);
        while (avcodec_receive_packet(codec.get(), packet.get()) == 0) {
            bytes += packet->size;
            av_packet_unref(packet.get());
        }
    }
};

// The same frames as BM_VideoRealMatchLine's (the span, painted over the scene, scaled and
// converted to YUV 4:2:0 before the timing starts), encoded whole: the encoder opened, every frame
// sent, the frames it still holds flushed. Args: the screen's width and height, the scale.
void BM_EncoderAloneRealMatchLine(benchmark::State& state) {
    auto recording = ReadMatch(state);
    if (!recording) return;
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    MatchRun run(width, height, std::move(*recording));
    const int fps = run.host->Options().framesPerSecond;
    const std::pair<int, int> videoSize = ScaledSize(width, height, ScaleArg(state));
    const int videoWidth = videoSize.first, videoHeight = videoSize.second;
    std::vector<std::unique_ptr<AVFrame, Encoder::Free>> frames;
    {
        trendora::render::FrameImage image(width, height, Font());
        trendora::render::ViewScaler scaled({0, 0, width, height}, videoWidth, videoHeight);
        run.host->Outputs().OnFrame([&](const trendora::host::Frame& frame) {
            const trendora::support::ScenePicture scene = trendora::support::BuildScene(
                run.session->Scene(), width, height, trendora::render::SceneMeasure(Font()));
            image.Paint(frame, &scene);
            scaled.Update(image.Surface(), {});
            cairo_surface_t* picture = videoWidth == width ? image.Surface() : scaled.Surface();
            std::unique_ptr<AVFrame, Encoder::Free> yuv(av_frame_alloc());
            yuv->format = AV_PIX_FMT_YUV420P;
            yuv->width = videoWidth;
            yuv->height = videoHeight;
            av_frame_get_buffer(yuv.get(), 0);
            libyuv::ARGBToI420(cairo_image_surface_get_data(picture), cairo_image_surface_get_stride(picture),
                               yuv->data[0], yuv->linesize[0], yuv->data[1], yuv->linesize[1], yuv->data[2],
                               yuv->linesize[2], videoWidth, videoHeight);
            frames.push_back(std::move(yuv));
        });
        run.host->Frames().RunFrames(static_cast<std::uint64_t>(kSpanSeconds * fps));
    }
    std::int64_t bytes = 0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        Encoder encoder(videoWidth, videoHeight, fps);
        std::int64_t pts = 0;
        for (const auto& frame : frames) {
            frame->pts = pts++;
            encoder.Send(frame.get());
        }
        encoder.Send(nullptr);
        bytes += encoder.bytes;
    }
    CountCpu(state, cpuBefore);
    state.counters["bytes_per_sim_s"] =
        static_cast<double>(bytes) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1) * kSpanSeconds);
}
BENCHMARK(BM_EncoderAloneRealMatchLine)
    ->Args({1920, 1080, 10000})
    ->Args({1920, 1080, 6667})
    ->ArgNames({"width", "height", "scale"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

// The repetitions of the cases run in a random order, interleaved (unless the command line says
// otherwise): on a machine whose speed drifts, such as a shared virtual one, the pipeline and the
// encoder alone then meet the same conditions.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
