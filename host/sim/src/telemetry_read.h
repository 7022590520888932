// The readers of the two recording formats, and what both leave to the common preparation.
#pragma once

#include <string_view>

#include "trendora/sim/telemetry.h"

namespace trendora::sim::detail {

TelemetryParse ParseCsv(std::string_view text);
TelemetryParse ParsePositionsJson(std::string_view text);

// Times from 0, held positions interpolated, breaks marked, velocities derived where the file
// carries none.
void Prepare(Recording& recording, bool deriveCarVelocity, bool deriveBallVelocity);

inline TelemetryParse Refuse(std::size_t line, std::string path, std::string message) {
    return {{}, TelemetryError{line, std::move(path), std::move(message)}};
}

}  // namespace trendora::sim::detail
