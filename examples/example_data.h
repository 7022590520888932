// What the examples hand to the graph, as pure functions: the four graph descriptions, the
// GRAPHTEST argument conversion and the sample sets built from car, ball and wheel readings.
// All arithmetic is single precision, in the order the comments give.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "BMGraphs.h"
#include "pluginsdk/types.h"

namespace trendora::examples {

inline constexpr int kExampleCount = 4;  // GRAPHTEST 0 to 3

// Base 10: optional leading white space, an optional sign, digits; whatever follows the digits is
// ignored ("2x" gives 2). Empty when no digit comes, or when the number does not fit an int.
std::optional<int> ParseChoice(std::string_view word);

// The description of example `choice` (0 to 3); its type is choice + 1.
GraphInfo ExampleInfo(int choice);

// One wheel as the host reports it.
struct WheelReading {
    float steer = 0.0f;       // rad
    float suspension = 0.0f;  // uu
    float spin = 0.0f;        // rad/s
};

// "Car X Location" .. "Ball Z Location", signs kept.
std::vector<GraphValue> LocationRow(Vector car, Vector ball);
// |B - C| per axis, then sqrt((dy*dy + dx*dx) + dz*dz).
std::vector<GraphValue> DistanceValues(Vector car, Vector ball);
// Steer Amount (|steer * 57.296| degrees), Suspension Distance, Spin Speed: one value per wheel given,
// named "Wheel 0" onwards, in wheel order.
std::vector<BarGroup> WheelGroups(std::span<const WheelReading> wheels);
// Car on the left, ball on the right: |X|, |Y|, |Z| and sqrt((Y*Y + X*X) + Z*Z).
std::vector<SplitValue> VelocityValues(Vector car, Vector ball);

}  // namespace trendora::examples
