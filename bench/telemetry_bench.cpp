// Recorded matches: reading the real positions JSON (the shared data beside the project) and
// seeking in it. Without the file the benchmarks report it and measure nothing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "trendora/host/session.h"
#include "trendora/sim/telemetry.h"

namespace {

namespace fs = std::filesystem;

const fs::path kMatch = fs::path(TRENDORA_SHARED_DATA) / "ranked-2v2-match.positions.json";

std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parsing, checking and preparing (holds, breaks, velocities) the text already in memory.
void BM_ParsePositionsJson(benchmark::State& state) {
    const std::string text = ReadWhole(kMatch);
    if (text.empty()) {
        state.SkipWithError("no ranked-2v2-match.positions.json in ../shared/data");
        return;
    }
    for (auto _ : state) {
        trendora::sim::TelemetryParse parsed = trendora::sim::ParseTelemetry(text);
        if (!parsed) state.SkipWithError(parsed.Error().message.c_str());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParsePositionsJson)->Unit(benchmark::kMillisecond);

// The same from the file, as --telemetry does.
void BM_ReadPositionsJson(benchmark::State& state) {
    const auto size = fs::exists(kMatch) ? fs::file_size(kMatch) : 0;
    if (size == 0) {
        state.SkipWithError("no ranked-2v2-match.positions.json in ../shared/data");
        return;
    }
    for (auto _ : state) {
        trendora::sim::TelemetryParse parsed = trendora::sim::ReadTelemetry(kMatch);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_ReadPositionsJson)->Unit(benchmark::kMillisecond);

// One seek to a moment spread over the whole match: the sample of every body and the session set.
void BM_Seek(benchmark::State& state) {
    trendora::sim::TelemetryParse parsed = trendora::sim::ReadTelemetry(kMatch);
    if (!parsed) {
        state.SkipWithError("no readable ranked-2v2-match.positions.json in ../shared/data");
        return;
    }
    const double length = parsed->Duration();
    trendora::sim::Playback playback(std::move(*parsed), 2);
    trendora::host::GameSession session;
    double at = 0.0;
    for (auto _ : state) {
        at += length * 0.618034;  // golden-ratio steps visit the whole match evenly
        if (at > length) at -= length;
        playback.Seek(session, at, true, true);
        benchmark::DoNotOptimize(session.CarState().location);
    }
}
BENCHMARK(BM_Seek)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
