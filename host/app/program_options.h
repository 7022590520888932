// trendora-host's command line: every option into one Config, refusals in our words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "output_options.h"
#include "telemetry_options.h"
#include "trendora/sim/session_control.h"
#include "trendora/validate/validator.h"

namespace trendora::app {

inline constexpr const char* kVersion = "trendora-host " TRENDORA_VERSION;

struct Config {
    std::filesystem::path home;
    std::filesystem::path installedPlugins;
    std::vector<std::string> execs;
    std::optional<std::uint64_t> frames;  // --frames N: headless
    bool console = false;
    bool strict = false;
    bool fresh = false;
    bool watch = false;
    std::filesystem::path recordFile;
    std::uint64_t seed = sim::kDefaultSeed;
    std::optional<std::uint64_t> stressCycles;
    std::optional<std::uint64_t> soakSeconds;
    std::string validate;  // NAME|FILE of --validate
    int strictness = trendora::validate::kDefaultStrictness;
    std::filesystem::path logFile;  // --log: the validator's table, also here
    bool homeGiven = false;
    TelemetryOptions telemetry;
    OutputOptions outputs;
    std::string serve;                      // [ADDR:]PORT of the live view
    std::string program = "trendora-host";  // as it was run (build/dev/trendora-host), for replay lines
};

// The options into `config`; a status when the run ends here (help, version, a refusal).
std::optional<ExitStatus> ParseCommandLine(int argc, char** argv, Config& config);

}  // namespace trendora::app
