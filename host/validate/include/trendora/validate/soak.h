// The soak run: the plug-ins over a long simulated session, in two passes of the same steps: a
// line that drives them every simulated minute (in turn, an opening line and the buttons of their
// settings pages, or else their commands) and a cvar set at random every simulated second, inside
// and beyond its bounds. The live heap is read at the start, after the first pass and at the end:
// the first pass makes whatever the steps make (histories filled, buffers at their largest), so
// after the second the heap must be where it was.
// - The verdict is the heap's growth per simulated minute, also said as what a frame keeps: a run
//   cut short (a memory limit reached) still says how fast it grew until then.
// - Each pass starts from the same cvar values and draws the same steps from the seed.
// - Every frame must be sane, and no plug-in may throw or fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "trendora/host/output.h"
#include "trendora/host/result.h"
#include "trendora/validate/memory.h"

namespace trendora::validate {

struct Beat;

inline constexpr std::uint64_t kSoakMinimumSeconds = 120;  // two passes of a minute

// The largest frame our examples draw: the line example with the longest history (1000 rows of
// six series), its vertices, and the densest scale (151 reference lines and the warning): the
// opening line of --soak.
inline constexpr const char* kWidestExampleFrame =
    "GraphToggleRender 1; GraphTogglePlayback 1; GraphToggleSliderInvert 1; Graph_MaxVal 6000; "
    "Graph_Adjust_Range 0; Graph_MaxSteps 1000; GraphToggleVertices 1; Graph_Reference_Steps -1; "
    "Graph_Label_Size 4; Graph_MinMax_Precision 4; GRAPHTEST 0";

struct SoakOptions {
    std::filesystem::path home;  // host folder holding the plug-ins in HOME/plugins
    std::vector<std::string> plugins = {"TrendoraExamples", "Trendora"};  // loaded in order, unless loaded already
    std::uint64_t seconds = 3600;                                         // simulated; at least kSoakMinimumSeconds
    std::uint64_t seed = 1;                                               // the cvar values and the simulated session
    std::string opening = kWidestExampleFrame;  // the first minute's line of each pass, or none
    std::int64_t heapMargin = 1 << 20;          // growth of the heap in the second pass that still passes
    std::ostream* out = nullptr;                // the figures and a failure's report; none when null
    Beat* beat = nullptr;                       // progress, when a validator's parent watches
    host::OutputSink forward;                   // what the host prints, also handed here
};

struct SoakReport {
    MemoryReading start;  // the plug-ins loaded, before the first frame
    MemoryReading warm;   // after the first pass
    MemoryReading peak;   // the largest heap read in the second pass (read once a simulated minute)
    MemoryReading end;    // after the second pass
    std::uint64_t frames = 0;
    std::uint64_t ticks = 0;
    std::uint64_t cvarSets = 0;
    // The heap's growth a simulated minute and a frame: over the second pass, or, for a run cut
    // short, from the end of its first minute to the last reading (0 when there were not two).
    double growthPerMinute = 0.0;  // bytes
    double keptPerFrame = 0.0;     // bytes
    double seconds = 0.0;          // wall-clock time of the run
    host::Result<> outcome;        // Ok when every check held; else the first failure
};

SoakReport RunSoak(const SoakOptions& options);

}  // namespace trendora::validate
