/*
 * Turns a typed word, car and ball vectors and wheel readings into what the four example graphs
 * display. ParseChoice reads the example number, ExampleInfo describes that graph before it
 * starts, and one of the four value builders then makes the samples for each feed. The builders
 * repeat the label texts of ExampleInfo in the same order, so a renamed label has to change in
 * both places. Nothing is kept between calls.
 */
#include "example_data.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "trendora/text_tools.h"

namespace trendora::examples {
namespace {

constexpr LinearColor kRed{255, 0, 0, 255};
constexpr LinearColor kGreen{0, 255, 0, 255};
constexpr LinearColor kBlue{0, 0, 255, 255};
constexpr LinearColor kWhite{255, 255, 255, 255};
// The pale shades mark the ball's axes in the location graph, beside the full colours of the
// car's.
constexpr LinearColor kLightRed{255, 180, 180, 255};
constexpr LinearColor kLightGreen{180, 255, 180, 255};
constexpr LinearColor kLightBlue{180, 180, 255, 255};

// Degrees in one radian, 180 / pi rounded to three decimals.
constexpr float kDegreesPerRadian = 57.296f;
// The length of this table also caps how many wheels WheelGroups reads.
constexpr const char* kWheelNames[] = {"Wheel 0", "Wheel 1", "Wheel 2", "Wheel 3"};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// sqrt((b*b + a*a) + c*c): the second component is squared first.
float Magnitude(float a, float b, float c) { return std::sqrt((b * b + a * a) + c * c); }

}  // namespace

// Accepts " +2abc" as 2 and "-1" as -1; the range check is left to the caller.
std::optional<int> ParseChoice(std::string_view word) {
    // The number the word begins with: white space, a sign, digits; whatever follows is ignored.
    std::size_t at = 0;
    while (at < word.size() && IsSpace(word[at])) ++at;
    // In "+-3" the sign stays in place, so the slice below is empty and the result is none;
    // skipping it regardless would read -3.
    if (at + 1 < word.size() && word[at] == '+' && IsDigit(word[at + 1])) ++at;  // a '+' only before a digit
    // The minus belongs to the slice: "-7x" gives "-7", while a lone "-" has no digits and gives
    // none.
    std::size_t end = at < word.size() && word[at] == '-' ? at + 1 : at;
    while (end < word.size() && IsDigit(word[end])) ++end;
    return text::ParseWhole<int>(word.substr(at, end - at));  // no digits, or out of the int range: none
}

GraphInfo ExampleInfo(int choice) {
    GraphInfo info;
    // Graph types follow the choices shifted by one, so choice 0 is type 1. RunGraphTest makes the
    // same shift when it picks the feed, and the two must agree.
    info.type = static_cast<EGraphType>(choice + 1);
    switch (choice) {
        case 0:
            info.title = "Car and Ball Location";
            info.labels = {{"Car X Location", kRed},         {"Car Y Location", kGreen},
                           {"Car Z Location", kBlue},        {"Ball X Location", kLightRed},
                           {"Ball Y Location", kLightGreen}, {"Ball Z Location", kLightBlue}};
            break;
        case 1:
            info.title = "Distance Between Car and Ball";
            info.labels = {{"Distance to ball: X", kRed},
                           {"Distance to ball: Y", kGreen},
                           {"Distance to ball: Z", kBlue},
                           {"Total distance to ball", kWhite}};
            break;
        case 2:
            info.title = "Wheel Info";
            info.labels = {{"Wheel 0", kRed}, {"Wheel 1", kGreen}, {"Wheel 2", kBlue}, {"Wheel 3", kWhite}};
            // Same names and order as the groups WheelGroups returns.
            info.groupNames = {"Steer Amount", "Suspension Distance", "Spin Speed"};
            break;
        case 3:
            info.title = "Car and Ball Velocity";
            info.labels = {{"X Speed", kRed}, {"Y Speed", kGreen}, {"Z Speed", kBlue}, {"Total Speed", kWhite}};
            // The left side is the car because VelocityValues puts the car's value first in each
            // SplitValue.
            info.leftCaption = "Car";
            info.rightCaption = "Ball";
            break;
        // An unknown choice returns an info without title or labels; RunGraphTest turns such
        // numbers away before calling.
        default:
            break;
    }
    return info;
}

std::vector<GraphValue> LocationRow(Vector car, Vector ball) {
    return {{"Car X Location", car.X},   {"Car Y Location", car.Y},   {"Car Z Location", car.Z},
            {"Ball X Location", ball.X}, {"Ball Y Location", ball.Y}, {"Ball Z Location", ball.Z}};
}

std::vector<GraphValue> DistanceValues(Vector car, Vector ball) {
    // Absolute values make each bar a length, whichever side the ball is on. A car at (0, 0, 0)
    // and a ball at (300, -400, 0) give 300, 400, 0 and a total of 500.
    const float dx = std::fabs(ball.X - car.X);
    const float dy = std::fabs(ball.Y - car.Y);
    const float dz = std::fabs(ball.Z - car.Z);
    return {{"Distance to ball: X", dx},
            {"Distance to ball: Y", dy},
            {"Distance to ball: Z", dz},
            {"Total distance to ball", Magnitude(dx, dy, dz)}};
}

// Returns three groups even for an empty span; they then hold no values.
std::vector<BarGroup> WheelGroups(std::span<const WheelReading> wheels) {
    std::vector<BarGroup> groups = {{"Steer Amount", {}}, {"Suspension Distance", {}}, {"Spin Speed", {}}};
    // Keeps the index inside both the readings and the name table: six readings would still give
    // four bars per group.
    const std::size_t count = std::min(wheels.size(), std::size(kWheelNames));
    for (std::size_t i = 0; i < count; ++i) {
        // Steer is converted from radians, so -0.5 becomes about 28.6 degrees; the sign is
        // dropped, and left and right lock look alike.
        groups[0].values.push_back({kWheelNames[i], std::fabs(wheels[i].steer * kDegreesPerRadian)});
    }
    for (std::size_t i = 0; i < count; ++i) {
        groups[1].values.push_back({kWheelNames[i], std::fabs(wheels[i].suspension)});
    }
    for (std::size_t i = 0; i < count; ++i) {
        groups[2].values.push_back({kWheelNames[i], std::fabs(wheels[i].spin)});
    }
    return groups;
}

std::vector<SplitValue> VelocityValues(Vector car, Vector ball) {
    // The per-axis speeds drop their sign, while the total can take the raw components because
    // Magnitude squares them: (-300, 400, 0) shows 300, 400, 0 and 500.
    return {{"X Speed", std::fabs(car.X), std::fabs(ball.X)},
            {"Y Speed", std::fabs(car.Y), std::fabs(ball.Y)},
            {"Z Speed", std::fabs(car.Z), std::fabs(ball.Z)},
            {"Total Speed", Magnitude(car.X, car.Y, car.Z), Magnitude(ball.X, ball.Y, ball.Z)}};
}

}  // namespace trendora::examples
