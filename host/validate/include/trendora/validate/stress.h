// The load/unload stress run: cycle after cycle, the plug-ins are loaded in any order, driven by
// steps drawn from a table (commands with numbers and with odd words, frames and ticks, cvars set
// inside and beyond their bounds and to texts that are no number, buttons of their settings pages,
// changes of the game scene, one plug-in unloaded or loaded again), then unloaded in any order.
// After every step the host must hold what the loaded plug-ins hold whenever they are loaded
// together, nothing may throw, and every frame must be sane; after every cycle nothing is left.
// - The run is a function of its seed: the same seed gives the same steps, and the first N cycles
//   of a longer run are the run of N cycles, so a failing cycle replays with --stress N --seed S.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "trendora/host/output.h"
#include "trendora/host/result.h"

namespace trendora::validate {

struct Beat;

struct StressOptions {
    std::filesystem::path home;  // host folder holding the plug-ins in HOME/plugins
    std::vector<std::string> plugins = {"Trendora", "TrendoraExamples"};  // loaded each cycle
    std::uint64_t cycles = 1000;
    std::uint64_t seed = 1;       // steps of the run and the simulated session
    std::ostream* out = nullptr;  // the seed line, the summary and a failure's report; none when null
    Beat* beat = nullptr;         // progress, when a validator's parent watches
    host::OutputSink forward;     // what the host prints, also handed here
};

struct StressReport {
    std::uint64_t cycles = 0;    // completed
    std::uint64_t digest = 0;    // of every step taken, in order: equal seeds give equal digests
    std::uint64_t steps = 0;     // console lines and time steps
    std::uint64_t loads = 0;     // plug-ins loaded, those a plug-in loads itself included
    std::uint64_t commands = 0;  // lines of the plug-ins' own commands
    std::uint64_t cvarSets = 0;
    std::uint64_t frames = 0;
    std::uint64_t ticks = 0;
    double seconds = 0.0;    // wall-clock time of the run
    host::Result<> outcome;  // Ok when every check held; else the first failure
    std::string recent;      // the last lines printed, after a failure
};

// Runs the cycles, stopping at the first failed check.
StressReport RunStress(const StressOptions& options);

}  // namespace trendora::validate
