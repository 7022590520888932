// Speed of the drawing side: frames drawn into a 1920x1080 image with and without PNG encoding,
// the PNG encoders on their own, and simulated seconds per wall second of a headless host.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench_home.h"
#include "trendora/host/cvars.h"
#include "trendora/host/host.h"
#include "trendora/host/numbers.h"
#include "trendora/render/image_files.h"
#include "trendora/render/replay.h"
#include "trendora/sim/session_control.h"

namespace {

// The font the benchmarks draw and measure with, loaded once for the program.
const std::shared_ptr<const trendora::render::TextFont>& Font() {
    static const std::shared_ptr<const trendora::render::TextFont> font = trendora::render::LoadFont();
    return font;
}

using trendora::host::Canvas;
using trendora::render::FrameImage;

int Trunc(double value) { return trendora::host::SaturatingInt(value); }

// The calls of a line graph with the default settings (700 x 350 at (100, 100), range -6000 to
// 6000, reference lines every 1000, label size 2) showing 500 rows of 6 series.
void DrawLineGraphFrame(Canvas& canvas, int phase) {
    const int left = 100, top = 100, width = 700, height = 350, steps = 500;
    const float low = -6000.0f, high = 6000.0f, label = 2.0f;
    const auto x = [&](int i) { return left + Trunc(static_cast<float>(i) * (width / float(steps - 1))); };
    const auto y = [&](float v) {
        const int raw = Trunc(float(top + height) - (v - low) * (float(height) / (high - low)));
        return std::clamp(raw, top, top + height);
    };
    const LinearColor white{255, 255, 255, 255};
    Vector2F size = canvas.GetStringSize("Car and Ball Location", label, label);
    canvas.SetColor(white);
    canvas.SetPosition({left + width / 2 - Trunc(size.X) / 2, top - Trunc(size.Y)});
    canvas.DrawString("Car and Ball Location", label, label, false, false);
    canvas.SetColor({100, 100, 100, 102});
    canvas.SetPosition({left, top});
    canvas.FillBox({width, height});
    for (int v = -5000; v <= 5000; v += 1000) {
        const std::string text = std::to_string(v);
        size = canvas.GetStringSize(text, 1, 1);
        canvas.SetColor({255, 255, 255, 191});
        canvas.SetPosition({x(0) - Trunc(size.X) - 5, y(float(v)) - Trunc(size.Y * 0.5f)});
        canvas.DrawString(text);
        canvas.SetColor({255, 255, 255, 64});
        canvas.DrawLine({x(0), y(float(v))}, {x(steps - 1), y(float(v))});
    }
    for (const char* text : {"-6000.0", "6000.0"}) {
        size = canvas.GetStringSize(text, label, label);
        canvas.SetColor(white);
        canvas.SetPosition({left - Trunc(size.X) - 5, text[0] == '-' ? top + height : top - Trunc(size.Y)});
        canvas.DrawString(text, label, label, false, false);
    }
    canvas.SetColor(white);
    canvas.DrawLine({x(0), y(0)}, {x(steps - 1), y(0)}, 2.0f);
    const LinearColor colours[6] = {{255, 0, 0, 255},     {0, 255, 0, 255},     {0, 0, 255, 255},
                                    {255, 150, 150, 255}, {150, 255, 150, 255}, {150, 150, 255, 255}};
    const auto value = [&](int row, int series) {
        return 4000.0f * std::sin(0.02f * float(row + phase) + float(series)) + 300.0f * float(series);
    };
    for (int row = 0; row < steps; ++row) {
        for (int series = 0; series < 6; ++series) {
            canvas.SetColor(colours[series]);
            const int next = std::min(row + 1, steps - 1);
            canvas.DrawLine({x(row), y(value(row, series))}, {x(next), y(value(next, series))});
        }
    }
    Vector2 legend{left + width + 10, top};
    for (int series = 0; series < 6; ++series) {
        const std::string name = "Series " + std::to_string(series);
        canvas.SetColor(colours[series]);
        canvas.SetPosition(legend);
        canvas.DrawString(name, label, label, false, false);
        legend.Y += Trunc(canvas.GetStringSize(name, label, label).Y);
    }
    canvas.SetColor(white);
    canvas.SetPosition({left - 2, top - 2});
    canvas.DrawBox({width + 4, height + 4});
}

// A frame's calls recorded, then painted over the arena (only what changed since the frame before).
void BM_DrawLineGraphFrame(benchmark::State& state) {
    Canvas canvas(trendora::render::FontMetrics(Font()));
    FrameImage image(1920, 1080, Font());
    int frame = 0;
    for (auto _ : state) {
        canvas.BeginFrame(static_cast<std::uint64_t>(frame));
        DrawLineGraphFrame(canvas, frame++);
        image.Paint(canvas.Current());
    }
    state.SetItemsProcessed(state.iterations());  // items/s = frames per second
}
BENCHMARK(BM_DrawLineGraphFrame)->Unit(benchmark::kMillisecond);

void BM_DrawLineGraphFrameAndEncodePng(benchmark::State& state) {
    Canvas canvas(trendora::render::FontMetrics(Font()));
    FrameImage image(1920, 1080, Font());
    int frame = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        canvas.BeginFrame(static_cast<std::uint64_t>(frame));
        DrawLineGraphFrame(canvas, frame++);
        image.Paint(canvas.Current());
        bytes = trendora::render::EncodePng(image.Surface()).size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DrawLineGraphFrameAndEncodePng)->Unit(benchmark::kMillisecond);

// The encoder alone: how much of the PNG path is libpng and zlib.
void BM_EncodePng(benchmark::State& state) {
    Canvas canvas(trendora::render::FontMetrics(Font()));
    FrameImage image(1920, 1080, Font());
    canvas.BeginFrame(0);
    DrawLineGraphFrame(canvas, 0);
    image.Paint(canvas.Current());
    for (auto _ : state) benchmark::DoNotOptimize(trendora::render::EncodePng(image.Surface()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);

// Cairo's own PNG writer, for comparison (default zlib level, every filter tried).
cairo_status_t Discard(void* bytes, const unsigned char*, unsigned int length) {
    *static_cast<std::size_t*>(bytes) += length;
    return CAIRO_STATUS_SUCCESS;
}

void BM_EncodePngWithCairo(benchmark::State& state) {
    Canvas canvas(trendora::render::FontMetrics(Font()));
    FrameImage image(1920, 1080, Font());
    canvas.BeginFrame(0);
    DrawLineGraphFrame(canvas, 0);
    image.Paint(canvas.Current());
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        cairo_surface_write_to_png_stream(image.Surface(), Discard, &bytes);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePngWithCairo)->Unit(benchmark::kMillisecond);

// A headless host, frames recorded and handed to no one: simulated seconds per second of CPU time (the same
// as per wall second on an idle machine).
void RunHeadless(benchmark::State& state, const std::vector<std::string>& plugins,
                 const std::vector<std::string>& lines) {
    const trendora::bench::TempHome home(plugins);
    trendora::host::Host host(home.QuietHost());
    // The session as the program runs it, held still: the examples get their player input each tick.
    trendora::sim::SessionControl::Install(host.Console(), host.Frames())->SetPaused(true);
    for (const std::string& line : lines) host.Console().Execute(line);
    const auto framesPerSecond = static_cast<std::uint64_t>(host.Options().framesPerSecond);
    for (auto _ : state) host.Frames().RunFrames(framesPerSecond);  // one simulated second
    state.counters["sim_s_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_HeadlessNoPlugins(benchmark::State& state) { RunHeadless(state, {}, {}); }
BENCHMARK(BM_HeadlessNoPlugins)->Unit(benchmark::kMillisecond);

void BM_HeadlessCompanion(benchmark::State& state) { RunHeadless(state, {"Trendora"}, {"plugin load Trendora"}); }
BENCHMARK(BM_HeadlessCompanion)->Unit(benchmark::kMillisecond);

// The line example drawing 500-row histories of 6 series every frame.
void BM_HeadlessLineExample(benchmark::State& state) {
    RunHeadless(state, {"Trendora", "TrendoraExamples"},
                {"plugin load Trendora", "plugin load TrendoraExamples", "GRAPHTEST 0"});
}
BENCHMARK(BM_HeadlessLineExample)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
