// The load/unload stress run: cycle after cycle, both plug-ins are loaded in either order, an
// example is started (or a word that is none is given), time passes, cvars are set inside and
// beyond their bounds and to texts that are no number, and the plug-ins are unloaded in either
// order. After every step the host's registrations must match what is loaded, and every frame
// must be sane; after every cycle nothing of either plug-in may be left.
// - The run is a function of its seed: the same seed gives the same steps, and the first N cycles
//   of a longer run are the run of N cycles, so a failing cycle replays with --stress N --seed S.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace trendora::validate {

struct StressOptions {
    std::filesystem::path home;  // host folder holding plugins/Trendora.so and TrendoraExamples.so
    std::uint64_t cycles = 1000;
    std::uint64_t seed = 1;       // steps of the run and the simulated session
    std::ostream* out = nullptr;  // the seed line, the summary and a failure's report; none when null
};

struct StressReport {
    std::uint64_t cycles = 0;    // completed
    std::uint64_t digest = 0;    // of every step taken, in order: equal seeds give equal digests
    std::uint64_t steps = 0;     // console lines and time steps
    std::uint64_t loads = 0;     // plug-ins loaded, the companion's loads by the examples included
    std::uint64_t examples = 0;  // GRAPHTEST lines
    std::uint64_t cvarSets = 0;
    std::uint64_t frames = 0;
    std::uint64_t ticks = 0;
    double seconds = 0.0;  // wall-clock time of the run
    std::string failure;   // empty when every check held
};

// Runs the cycles, stopping at the first failed check.
StressReport RunStress(const StressOptions& options);

}  // namespace trendora::validate
