// Speed and allocations of the graph library: Render per frame for each kind, each against its
// floor (the very same canvas calls, measurements included, replayed into the same recording
// canvas) and, for the bar kinds, against what the drawing rules require beside the canvas
// calls, and the intake operations per call. The graph reads the real companion's cvars through
// guest wrappers of an in-process development host.
//
// Counters: calls = canvas calls per frame; allocs = heap allocations per frame (or per call),
// counted by the replaced global operator new of this program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BMGraphs.h"
#include "alloc_counter.h"
#include "graphs/src/graph_math.h"
#include "trendora/host/canvas.h"
#include "trendora/host/host.h"

namespace {

namespace fs = std::filesystem;
using trendora::host::Canvas;
using trendora::host::CanvasCall;
using trendora::host::Host;

// [SECTION] A host with the companion and one graph

class Rig {
public:
    Rig() {
        std::random_device random;
        home_ = fs::temp_directory_path() /
                ("trendora-bench-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(home_ / "plugins" / "settings");
        fs::create_symlink(fs::path(TRENDORA_PLUGIN_DIR) / "Trendora.so", home_ / "plugins" / "Trendora.so");
        trendora::host::HostOptions options;
        options.home = home_;
        options.output = [](trendora::host::Stream, std::string_view) {};
        host_ = std::make_unique<Host>(options);
        const trendora::host::HostPlugins::Guest guest = host_->Plugins().AddGuest("Bench");
        graph = std::make_unique<BMGraphs>(guest.cvarManager, guest.game);  // loads the companion
    }
    ~Rig() {
        graph.reset();
        host_.reset();
        std::error_code error;
        fs::remove_all(home_, error);
    }

    void Set(const std::string& cvar, const std::string& value) { host_->Console().Execute(cvar + " " + value); }

    std::unique_ptr<BMGraphs> graph;

private:
    fs::path home_;
    std::unique_ptr<Host> host_;
};

const char* const kSeries[6] = {"Car X Location",  "Car Y Location",  "Car Z Location",
                                "Ball X Location", "Ball Y Location", "Ball Z Location"};
const LinearColor kColours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                 {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};

GraphInfo Info(EGraphType type, int series) {
    GraphInfo info;
    info.type = type;
    info.title = "Car and Ball Location";
    for (int s = 0; s < series; ++s) info.labels.push_back({kSeries[s], kColours[s]});
    info.leftCaption = "Car";
    info.rightCaption = "Ball";
    return info;
}

std::vector<GraphValue> Row(int i, int series) {
    std::vector<GraphValue> row;
    for (int s = 0; s < series; ++s) {
        row.push_back({kSeries[s], 5000.0f * static_cast<float>(std::sin(0.02 * i + s))});
    }
    return row;
}

// [SECTION] The floor: a frame's canvas calls, measurements included, replayed

struct TapeEntry {
    bool measure = false;  // a GetStringSize with text and call.f[0], f[1] as scales
    CanvasCall call;
};

// Everything a frame asks of the canvas, in order: its calls as recorded, and each measurement
// where it was asked (through the canvas's text metrics; scales only multiply, so they are 1 here).
std::vector<TapeEntry> RecordTape(BMGraphs& graph) {
    std::vector<std::pair<std::size_t, std::string>> measured;  // calls made before, text
    const Canvas* recorder = nullptr;
    Canvas canvas([&](const std::string& text) {
        measured.emplace_back(recorder->Current().calls.size(), text);
        return trendora::host::MonospaceMetrics(text);
    });
    recorder = &canvas;
    CanvasWrapper wrapper = canvas.Wrapper();
    graph.Render(wrapper);
    const std::vector<CanvasCall>& calls = canvas.Current().calls;
    std::vector<TapeEntry> tape;
    std::size_t next = 0;
    for (std::size_t i = 0; i <= calls.size(); ++i) {
        for (; next < measured.size() && measured[next].first == i; ++next) {
            TapeEntry entry;
            entry.measure = true;
            entry.call.text = measured[next].second;
            entry.call.f[0] = entry.call.f[1] = 1.0f;
            tape.push_back(std::move(entry));
        }
        if (i < calls.size()) tape.push_back({false, calls[i]});
    }
    return tape;
}

// The same calls through the same wrapper into the same canvas, with nothing computed between them.
void Replay(const std::vector<TapeEntry>& tape, CanvasWrapper& canvas) {
    for (const TapeEntry& entry : tape) {
        const CanvasCall& c = entry.call;
        if (entry.measure) {
            benchmark::DoNotOptimize(canvas.GetStringSize(c.text, c.f[0], c.f[1]));
            continue;
        }
        switch (c.op) {
            case CanvasCall::Op::SetColor:
                canvas.SetColor({c.f[0], c.f[1], c.f[2], c.f[3]});
                break;
            case CanvasCall::Op::SetPosition:
                canvas.SetPosition({c.px[0], c.px[1]});
                break;
            case CanvasCall::Op::DrawString:
                canvas.DrawString(c.text);
                break;
            case CanvasCall::Op::DrawStringStyled:
                canvas.DrawString(c.text, c.f[0], c.f[1], c.shadow, c.wrap);
                break;
            case CanvasCall::Op::FillBox:
                canvas.FillBox({c.px[0], c.px[1]});
                break;
            case CanvasCall::Op::DrawBox:
                canvas.DrawBox({c.px[0], c.px[1]});
                break;
            case CanvasCall::Op::DrawLine:
                canvas.DrawLine({c.px[0], c.px[1]}, {c.px[2], c.px[3]});
                break;
            case CanvasCall::Op::DrawLineWidth:
                canvas.DrawLine({c.px[0], c.px[1]}, {c.px[2], c.px[3]}, c.f[4]);
                break;
        }
    }
}

// [SECTION] Scenes

struct Scene {
    EGraphType type;
    int rows;    // line history rows
    int series;  // series per row
    bool vertices;
};

void Fill(Rig& rig, const Scene& scene) {
    rig.Set("Graph_MaxSteps", std::to_string(scene.rows < 500 ? 500 : scene.rows));
    rig.Set("GraphToggleVertices", scene.vertices ? "1" : "0");
    rig.graph->BeginRender(Info(scene.type, scene.series));
    rig.graph->UpdateSettings();
    switch (scene.type) {
        case Line:
            for (int i = 0; i < scene.rows; ++i) rig.graph->InputData(Row(i, scene.series));
            break;
        case Bar:
            rig.graph->InputBarData(Row(3, scene.series));
            break;
        case Multibar:
            rig.graph->InputMultibarData({{"Steer Amount", Row(1, scene.series)},
                                          {"Suspension", Row(2, scene.series)},
                                          {"Spin", Row(3, scene.series)}});
            break;
        case Splitbar: {
            std::vector<SplitValue> values;
            for (int s = 0; s < scene.series; ++s) values.push_back({kSeries[s], 1000.0f * s, 4000.0f - 500.0f * s});
            rig.graph->InputSplitbarData(values);
            break;
        }
    }
}

// The counters of a frame benchmark: canvas calls per frame, allocations per frame since `before`.
void Count(benchmark::State& state, const Canvas& canvas, std::size_t before) {
    state.counters["calls"] = static_cast<double>(canvas.Current().calls.size());
    state.counters["allocs"] =
        static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations());
}

void BM_Render(benchmark::State& state, Scene scene) {
    Rig rig;
    Fill(rig, scene);
    Canvas canvas;
    CanvasWrapper wrapper = canvas.Wrapper();
    rig.graph->Render(wrapper);  // warm: capacities reached
    std::uint64_t frame = 0;
    const std::size_t before = AllocationCount();
    for (auto _ : state) {
        canvas.BeginFrame(frame++);
        rig.graph->Render(wrapper);
    }
    Count(state, canvas, before);
}

// The frame's canvas calls, measurements included, recorded once and then replayed every frame
// after `work` (given the graph), through the same wrapper into the same canvas as Render.
template <class Work>
void ReplayFrames(benchmark::State& state, Scene scene, Work&& work) {
    Rig rig;
    Fill(rig, scene);
    const std::vector<TapeEntry> tape = RecordTape(*rig.graph);
    Canvas canvas;
    CanvasWrapper wrapper = canvas.Wrapper();
    Replay(tape, wrapper);
    std::uint64_t frame = 0;
    const std::size_t before = AllocationCount();
    for (auto _ : state) {
        canvas.BeginFrame(frame++);
        work(*rig.graph);
        Replay(tape, wrapper);
    }
    Count(state, canvas, before);
}

void BM_Floor(benchmark::State& state, Scene scene) {
    ReplayFrames(state, scene, [](BMGraphs&) {});
}

// The floor plus the work the drawing rules ask for besides the canvas calls, done as cheaply as
// they allow: the settings snapshot (forty lookups by name, twenty checks and twenty reads through
// the host) and the scale's labels formatted anew, after the reference walk. No geometry.
void BM_Required(benchmark::State& state, Scene scene) {
    ReplayFrames(state, scene, [&scene](BMGraphs& graph) {
        benchmark::DoNotOptimize(graph.UpdateSettings());
        const trendora::graphs::ReferenceValues walk = trendora::graphs::WalkReferenceValues(
            graph.minVal, graph.maxVal, 0.0f, graph.referenceSteps, scene.type == Splitbar ? 2 : 1);
        trendora::graphs::ValueFormatter format;
        const int digits = trendora::graphs::ReferencePrecision(graph.referenceSteps);
        for (const float v : walk) benchmark::DoNotOptimize(format(v, digits));
        benchmark::DoNotOptimize(format(0.0f, graph.minMaxPrecision));
        benchmark::DoNotOptimize(format(graph.maxVal, graph.minMaxPrecision));
    });
}

const Scene kLineDefault{Line, 500, 6, false};
const Scene kLineHeaviest{Line, 1000, 6, true};
const Scene kLineSmall{Line, 100, 1, false};
const Scene kBar{Bar, 0, 4, false};
const Scene kMultibar{Multibar, 0, 4, false};
const Scene kSplitbar{Splitbar, 0, 4, false};

BENCHMARK_CAPTURE(BM_Render, line_500x6, kLineDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Floor, line_500x6, kLineDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Render, line_1000x6_vertices, kLineHeaviest)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Floor, line_1000x6_vertices, kLineHeaviest)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Render, line_100x1, kLineSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Render, bar, kBar)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Floor, bar, kBar)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Required, bar, kBar)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Render, multibar, kMultibar)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Floor, multibar, kMultibar)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Required, multibar, kMultibar)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Render, splitbar, kSplitbar)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Floor, splitbar, kSplitbar)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Required, splitbar, kSplitbar)->Unit(benchmark::kMicrosecond);

// The settings snapshot alone: the forty lookups by name (twenty checks, twenty reads) of a frame.
void BM_UpdateSettings(benchmark::State& state) {
    Rig rig;
    const std::size_t before = AllocationCount();
    for (auto _ : state) benchmark::DoNotOptimize(rig.graph->UpdateSettings());
    state.counters["allocs"] =
        static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdateSettings);

// [SECTION] Intake

void BM_InputData(benchmark::State& state) {
    Rig rig;
    rig.Set("Graph_MaxSteps", "1000");
    rig.graph->BeginRender(Info(Line, 6));
    rig.graph->UpdateSettings();
    std::vector<std::vector<GraphValue>> rows;
    for (int i = 0; i < 64; ++i) rows.push_back(Row(i, 6));
    for (int i = 0; i < 1000; ++i) rig.graph->InputData(rows[static_cast<std::size_t>(i) % rows.size()]);
    std::size_t next = 0;
    const std::size_t before = AllocationCount();
    for (auto _ : state) rig.graph->InputData(rows[next++ % rows.size()]);
    state.counters["allocs"] =
        static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rig.graph->lineHistory.size());
}
BENCHMARK(BM_InputData);

void BM_InputBarData(benchmark::State& state) {
    Rig rig;
    rig.graph->BeginRender(Info(Bar, 4));
    const std::vector<GraphValue> values = Row(1, 4);
    const std::size_t before = AllocationCount();
    for (auto _ : state) rig.graph->InputBarData(values);
    state.counters["allocs"] =
        static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InputBarData);

}  // namespace

BENCHMARK_MAIN();
