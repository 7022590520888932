// Our CSV of one car and the ball: a header of column names, one row per recorded frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "telemetry_read.h"
#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::sim::detail {
namespace {

enum Column : std::size_t {
    Time,
    CarX,
    CarY,
    CarZ,
    CarPitch,
    CarYaw,
    CarRoll,
    CarVx,
    CarVy,
    CarVz,
    BallX,
    BallY,
    BallZ,
    BallVx,
    BallVy,
    BallVz,
    Clock,
    ColumnCount
};

constexpr std::array<std::string_view, ColumnCount> kColumnNames = {
    "time",   "car_x",  "car_y",  "car_z",  "car_pitch", "car_yaw", "car_roll", "car_vx", "car_vy",
    "car_vz", "ball_x", "ball_y", "ball_z", "ball_vx",   "ball_vy", "ball_vz",  "clock"};
// Groups of columns that come all or none: the velocities, which are derived when absent.
constexpr std::array<std::size_t, 2> kOptionalGroups = {CarVx, BallVx};
constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();

TelemetryParse RefuseLine(std::size_t line, std::string message) { return Refuse(line, "", std::move(message)); }

Vector Vec3(const std::array<double, ColumnCount>& v, std::size_t first) {
    return {static_cast<float>(v[first]), static_cast<float>(v[first + 1]), static_cast<float>(v[first + 2])};
}

}  // namespace

TelemetryParse ParseCsv(std::istream& in) {
    // Header: where each column is; unknown names are skipped. One byte per column of the file.
    std::string line;
    std::getline(in, line);
    std::array<std::size_t, ColumnCount> where;
    where.fill(kNowhere);
    std::vector<std::uint8_t> role;  // by column of the file: the Column it holds, or ColumnCount
    std::string_view twice;
    text::ForEachPart(line, ',', [&](std::string_view name) {
        name = text::Trim(name);
        const auto column =
            static_cast<std::size_t>(std::find(kColumnNames.begin(), kColumnNames.end(), name) - kColumnNames.begin());
        if (column < ColumnCount) {
            if (where[column] != kNowhere && twice.empty()) twice = name;
            where[column] = role.size();
        }
        role.push_back(static_cast<std::uint8_t>(column));
    });
    if (!twice.empty()) return RefuseLine(1, "column " + host::Quoted(twice) + " appears twice");
    if (std::all_of(role.begin(), role.end(), [](std::uint8_t column) { return column == ColumnCount; })) {
        // No column of ours: another separator, or another kind of file.
        for (const char separator : {';', '\t', '|'}) {
            bool hasTime = false;
            text::ForEachPart(line, separator,
                              [&](std::string_view name) { hasTime = hasTime || text::Trim(name) == "time"; });
            if (hasTime) {
                return RefuseLine(1, std::string("the columns are separated by ") +
                                         (separator == '\t' ? "tabs" : "\"" + std::string(1, separator) + "\"") +
                                         "; a recording's CSV separates them by commas");
            }
        }
        return RefuseLine(
            1, "the first line, " + host::Quoted(line) + ", names none of the columns; " + std::string(kBothFormats));
    }
    for (std::size_t column = 0; column < ColumnCount; ++column) {
        const bool optional =
            column == Clock || (column >= CarVx && column < CarVx + 3) || (column >= BallVx && column < BallVx + 3);
        if (where[column] == kNowhere && !optional) {
            return RefuseLine(1, "no column \"" + std::string(kColumnNames[column]) + "\"");
        }
    }
    for (std::size_t first : kOptionalGroups) {
        const auto given = std::count_if(where.begin() + static_cast<std::ptrdiff_t>(first),
                                         where.begin() + static_cast<std::ptrdiff_t>(first + 3),
                                         [](std::size_t at) { return at != kNowhere; });
        if (given != 0 && given != 3) {
            return RefuseLine(1, "columns " + std::string(kColumnNames[first]) + " to " +
                                     std::string(kColumnNames[first + 2]) + " come all three or none");
        }
    }
    const bool carVelocity = where[CarVx] != kNowhere, ballVelocity = where[BallVx] != kNowhere;

    Recording recording;
    recording.players.push_back({});
    std::size_t number = 1;
    double firstTime = 0.0;
    while (std::getline(in, line)) {
        ++number;
        if (text::Trim(line).empty()) continue;
        const std::size_t count = 1 + static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
        if (count != role.size()) {
            return RefuseLine(number,
                              std::to_string(count) + " fields where the header has " + std::to_string(role.size()));
        }
        std::array<std::string_view, ColumnCount> fields;
        std::size_t index = 0;
        text::ForEachPart(line, ',', [&](std::string_view field) {
            if (role[index] < ColumnCount) fields[role[index]] = text::Trim(field);
            ++index;
        });
        std::array<double, ColumnCount> values{};
        std::array<bool, ColumnCount> empty{};
        for (std::size_t column = 0; column < ColumnCount; ++column) {
            if (where[column] == kNowhere) continue;
            const std::string_view field = fields[column];
            empty[column] = field.empty();
            if (field.empty()) continue;
            const std::optional<double> parsed = text::ParseDecimal(field);
            if (!parsed) {
                return RefuseLine(
                    number, std::string(kColumnNames[column]) + ": " + host::Quoted(field) + " is not a finite number");
            }
            if (std::fabs(*parsed) > std::numeric_limits<float>::max()) {
                return RefuseLine(number,
                                  std::string(kColumnNames[column]) + ": " + host::Escaped(field) + " is out of range");
            }
            values[column] = *parsed;
        }
        if (empty[Time]) return RefuseLine(number, "time is empty");
        if (where[Clock] != kNowhere && empty[Clock]) return RefuseLine(number, "clock is empty");
        // A body's given fields are all empty (no body at that moment) or none is.
        auto partly = [&](std::size_t first, std::size_t end) {
            std::size_t given = 0, blank = 0;
            for (std::size_t column = first; column < end; ++column) {
                if (where[column] == kNowhere) continue;
                ++given;
                blank += empty[column] ? 1 : 0;
            }
            return blank != 0 && blank != given;
        };
        if (partly(CarX, BallX)) {
            return RefuseLine(number, "car fields are partly empty (all empty means no car)");
        }
        if (partly(BallX, Clock)) {
            return RefuseLine(number, "ball fields are partly empty (all empty means no ball)");
        }
        if (recording.frames.empty()) {
            firstTime = values[Time];
        } else if (const auto fault =
                       TimeFault(firstTime, recording.frames.back().time, values[Time], fields[Time], "row")) {
            return RefuseLine(number, *fault);
        }

        TelemetryFrame frame;
        frame.time = values[Time];
        if (where[Clock] != kNowhere) frame.clock = values[Clock];
        BodyState car;
        car.present = !empty[CarX];
        car.location = Vec3(values, CarX);
        car.velocity = Vec3(values, CarVx);
        car.rotation = Vec3(values, CarPitch);
        frame.cars.push_back(car);
        frame.ball.present = !empty[BallX];
        frame.ball.location = Vec3(values, BallX);
        frame.ball.velocity = Vec3(values, BallVx);
        recording.frames.push_back(std::move(frame));
    }
    if (recording.frames.empty()) return RefuseLine(number + 1, "no data rows after the header");
    Prepare(recording, !carVelocity, !ballVelocity);
    return recording;
}

}  // namespace trendora::sim::detail
