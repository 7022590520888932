// trendora-host's options for a recorded match: --telemetry FILE, --player N|NAME|list,
// --from TIME|lively, --to TIME. The recording is read and every option checked against it before
// anything runs.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "trendora/host/host_console.h"
#include "trendora/sim/session_control.h"
#include "trendora/sim/telemetry.h"

namespace trendora::app {

struct TelemetryOptions {
    std::filesystem::path file;
    std::string player = "0";
    std::string from;  // empty: the start
    std::string to;    // empty: round and round
};

void AddTelemetryOptions(CLI::App& app, TelemetryOptions& options);

// A recording ready to play, and where.
struct TelemetryStart {
    sim::Recording recording;
    std::size_t player = 0;
    double from = 0.0;
    std::optional<double> to;
    std::string summary;  // the notice the host prints when it starts
};

// Reads the file and checks the options: nothing to do without --telemetry, a start, or the exit
// code the program ends with now (2 after an error, 0 after --player list), having said why; or,
// when `stopped` answered true as a signal interrupted the reading, stopped (having said where).
struct TelemetryPrepared {
    std::optional<TelemetryStart> start;
    std::optional<int> exitCode;
    bool stopped = false;
};
TelemetryPrepared PrepareTelemetry(const TelemetryOptions& options, const std::function<bool()>& stopped);

void StartTelemetry(host::HostConsole& console, sim::SessionControl& session, TelemetryStart start);

}  // namespace trendora::app
