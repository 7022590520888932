// Checks in child processes: each group of checks runs in a process of its own (fork), so that a
// crash, an abort or a hang of the plug-in is one failed check, never the validator's end.
// - The child tells each check's start and end on a pipe that also carries everything it prints;
//   the parent keeps the last lines printed during the check under way.
// - A check that makes no progress for a while (a call into the plug-in that does not come back),
//   or runs past its time limit, is stopped with SIGKILL.
// - After a check that ended its process, the group goes on in a new process from the next check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "checks.h"

namespace trendora::validate {

struct Outcome {
    CheckResult result;
    double seconds = 0.0;  // wall-clock, as the parent saw it
};

struct IsolationOptions {
    CheckContext context;  // the seed is the run's; each check gets its own from it
    double stallSeconds = 5.0;
    double limitSeconds = 600.0;    // the most one check may take
    std::uint64_t memoryBytes = 0;  // the address space a check's process may take (RLIMIT_AS); 0: no limit
    // A stop signal that arrived (SIGINT, SIGTERM), or 0; asked while children run.
    std::function<int()> stopRequested;
};

// Runs the checks `indices` (into Checks(), in order) in child processes. `results`, by index,
// holds what is known (the checks' dependencies are judged on it) and receives each outcome as it
// comes, told to `done`. Answers the stop signal that ended the run early, or 0.
int RunIsolated(const std::vector<std::size_t>& indices, const IsolationOptions& options,
                std::vector<std::optional<Outcome>>& results, const std::function<void(std::size_t index)>& done);

// Why a check may not run now: a check it needs did not pass, or the plug-in does not load.
std::optional<CheckResult> SkipReason(std::size_t index, const std::vector<std::optional<Outcome>>& results);

}  // namespace trendora::validate
