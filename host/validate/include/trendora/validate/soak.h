// The soak run: both plug-ins over a long simulated session, the example switched every simulated
// minute and a cvar set at random every simulated second, inside and beyond its bounds. The live
// heap is read at the start, once the line history is full and at the end; once the history is
// full it must stay flat.
// - The first simulated minute is the warm-up: the line example with the longest history, its
//   vertices and the densest scale, the largest frame the examples draw. The last minute returns
//   to it, so the end is read in the state the warm-up was.
// - Every frame must be sane, and no plug-in may throw or fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

#include "trendora/validate/memory.h"

namespace trendora::validate {

inline constexpr std::uint64_t kSoakMinimumSeconds = 120;  // the warm-up minute and the last minute

struct SoakOptions {
    std::filesystem::path home;         // host folder holding plugins/Trendora.so and TrendoraExamples.so
    std::uint64_t seconds = 3600;       // simulated; at least kSoakMinimumSeconds
    std::uint64_t seed = 1;             // the cvar values and the simulated session
    std::int64_t heapMargin = 1 << 20;  // growth of the heap after the warm-up that still passes
    std::ostream* out = nullptr;        // the figures and a failure's report; none when null
};

struct SoakReport {
    MemoryReading start;  // both plug-ins loaded, before the first frame
    MemoryReading warm;   // the history full, after the warm-up minute
    MemoryReading peak;   // the largest heap read after the warm-up (read once a simulated minute)
    MemoryReading end;    // after the last minute
    std::uint64_t frames = 0;
    std::uint64_t ticks = 0;
    std::uint64_t cvarSets = 0;
    double seconds = 0.0;  // wall-clock time of the run
    std::string failure;   // empty when every check held
};

SoakReport RunSoak(const SoakOptions& options);

}  // namespace trendora::validate
