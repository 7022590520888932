// Speed of trendora-host's video output: the real match played from its recording, the line example
// drawing over the scene, every frame encoded to MP4 (H.264, ultrafast) as the program does it.
// The figure is simulated seconds per wall second (real time is 1.0). The recording is read from
// ../shared/data/ beside the project; without it the benchmark reports that it skipped.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench_home.h"
#include "run_outputs.h"
#include "trendora/host/host.h"
#include "trendora/sim/session_control.h"
#include "trendora/sim/telemetry.h"

namespace {

namespace fs = std::filesystem;

const fs::path kMatch = fs::path(TRENDORA_SOURCE_DIR) / ".." / "shared" / "data" / "ranked-2v2-match.positions.json";

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Args: width, height, 1 for WebM (VP9) instead of MP4. Each iteration is one simulated second.
void BM_VideoRealMatchLine(benchmark::State& state) {
    trendora::sim::TelemetryParse parsed = trendora::sim::ReadTelemetry(kMatch);
    if (parsed.error) {
        state.SkipWithError(("no recording at " + kMatch.string()).c_str());
        return;
    }
    const trendora::bench::TempHome home({"Trendora", "TrendoraExamples"});
    trendora::host::Host host(home.QuietHost());
    const auto session = trendora::sim::SessionControl::Install(host);
    session->Play(std::move(parsed.recording));
    host.Execute("plugin load TrendoraExamples");
    host.Execute("GRAPHTEST 0");
    trendora::app::OutputOptions outputs;
    outputs.width = static_cast<int>(state.range(0));
    outputs.height = static_cast<int>(state.range(1));
    outputs.videoFile = home.Path() / (state.range(2) ? "run.webm" : "run.mp4");
    std::optional<trendora::app::RunOutputs> run;
    run.emplace(host, outputs, [session] { return session->Scene(); });
    const auto framesPerSecond = static_cast<std::uint64_t>(host.Options().framesPerSecond);
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) run->RunFrames(framesPerSecond);
    // The CPU time of all the process's threads (the encoder's included) per simulated second: on
    // an otherwise idle machine of N cores, real time needs at most N (and the main thread's share
    // at most 1).
    state.counters["process_cpu_s_per_sim_s"] =
        (ProcessCpuSeconds() - cpuBefore) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    if (!run->Finish()) state.SkipWithError("the video could not be written");  // after the timed loop
    run.reset();
    state.counters["sim_s_per_wall_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VideoRealMatchLine)
    ->Args({1920, 1080, 0})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->ArgNames({"width", "height", "webm"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(10.0);

}  // namespace

BENCHMARK_MAIN();
