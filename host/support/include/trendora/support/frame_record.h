// The JSON form of one frame's canvas calls, as --record writes it and the live view sends it:
// {"frame": N, "calls": [["SetColor", R, G, B, A], ["SetPosition", X, Y], ...]}.
// - Numbers read back exactly (floats widened to double, pixels as integers).
// - Text that is not UTF-8 has its bad bytes replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trendora/host/canvas.h"

namespace trendora::support {

// One frame as one JSON line, without the line end.
std::string FrameRecordLine(std::uint64_t frame, const std::vector<host::CanvasCall>& calls);

}  // namespace trendora::support
