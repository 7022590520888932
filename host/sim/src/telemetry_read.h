// The readers of the two recording formats, and what both leave to the common preparation.
// Each reads its text as a stream, from the first character of its content on.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "trendora/sim/telemetry.h"

namespace trendora::sim::detail {

// From the first character of the header line (line 1).
TelemetryParse ParseCsv(std::istream& in);
// From the first `{` or `[`, `skipped` bytes into the text (counted in the positions of errors).
TelemetryParse ParsePositionsJson(std::istream& in, std::size_t skipped);

// Times from 0, held positions interpolated, breaks marked, velocities derived where the file
// carries none.
void Prepare(Recording& recording, bool deriveCarVelocity, bool deriveBallVelocity);

// Why a frame at `time` (as the file writes it) cannot follow one at `previous` in a recording
// that begins at `first`; `what` is "row" or "frame". None when it can.
std::optional<std::string> TimeFault(double first, double previous, double time, std::string_view written,
                                     std::string_view what);
// The shortest text that reads back as `value`.
std::string NumberText(double value);

// What a file that is no recording is told: the two formats read.
inline constexpr std::string_view kBothFormats =
    "recordings are read as the replay viewer's positions JSON (an object: frames, ball, players) or as a CSV "
    "whose header line names the columns (time,car_x,car_y,car_z,...)";

inline TelemetryParse Refuse(std::size_t line, std::string path, std::string message) {
    return TelemetryError{line, std::move(path), std::move(message)};
}

}  // namespace trendora::sim::detail
