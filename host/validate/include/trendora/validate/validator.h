// The validator: named checks run against any plug-in library built for the SDK, as a release
// would be checked, each group of checks in a child process so that a crash, an abort or a hang
// is a failed check (with its signal or time limit and the last lines it printed), never the
// validator's end. Groups: library, registrations, drawing, memory.
// - The run is a function of its seed and its strictness (1 to 10: how much each check does).
// - It runs in a host folder of its own, made for the run and removed after: the plug-in and the
//   libraries beside it linked in, then the installed plug-ins of other names, so that one it
//   loads itself (a companion) is found.
// - The table it prints: one row per check (name, PASS, FAIL or SKIP, time, seed, what was done),
//   the reason under a failed row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "trendora/host/result.h"

namespace trendora::validate {

inline constexpr int kLeastStrictness = 1;
inline constexpr int kMostStrictness = 10;
inline constexpr int kDefaultStrictness = 5;

// The plug-in to validate.
struct Target {
    std::string name;               // its base name, as the host loads it
    std::filesystem::path library;  // the file
    std::filesystem::path fellows;  // the folder of the libraries it may load itself
};

// NAME, a plug-in in HOME/plugins (any case), or FILE, a path to a library (a word with a '/' or
// ending in ".so"). The target, or why there is none (`no plug-in named "x" in HOME/plugins ...`).
host::Result<Target> FindTarget(std::string_view nameOrFile, const std::filesystem::path& home);

struct ValidateOptions {
    Target target;
    std::filesystem::path installedPlugins;  // the installed host's plug-ins (none: empty)
    int strictness = kDefaultStrictness;
    std::uint64_t seed = 1;
    std::string replay;               // the command line that replays the run, shown after a failure
    std::vector<std::ostream*> outs;  // each gets the table as it goes
};

struct ValidateReport {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    int stoppedBy = 0;  // the signal (SIGINT, SIGTERM) that stopped the run early, or 0
    double seconds = 0.0;
};

// The report, or why the run could not start (no temporary host folder).
host::Result<ValidateReport> RunValidator(const ValidateOptions& options);

// The address space each check's process may take at a strictness: 1 GiB and 256 MiB a step, at
// most a quarter of the machine's memory (a leak meets the limit, not the machine's end).
std::uint64_t ChildMemoryLimit(int strictness);

// What --strictness changes, in a few words, for the help and the README.
std::string DescribeStrictness();

}  // namespace trendora::validate
