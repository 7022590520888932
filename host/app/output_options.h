// The command-line options of trendora-host's outputs (--size, --png, --video, --crop, ...), on
// CLI11. Only the program includes this; the outputs themselves are run_outputs.h.
#pragma once

#include <CLI/CLI.hpp>

#include "run_outputs.h"

namespace trendora::app {

// Adds --size, --png, --svg, --every, --gif, --video, --shot, --settings-png, --crop, --scale and
// --scene.
void AddOutputOptions(CLI::App& app, OutputOptions& options);

}  // namespace trendora::app
