// Our CSV of one car and the ball: a header of column names, one row per recorded frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>

#include "telemetry_read.h"
#include "trendora/text_tools.h"

namespace trendora::sim::detail {
namespace {

enum Column : std::size_t {
    kTime,
    kCarX,
    kCarY,
    kCarZ,
    kCarPitch,
    kCarYaw,
    kCarRoll,
    kCarVx,
    kCarVy,
    kCarVz,
    kBallX,
    kBallY,
    kBallZ,
    kBallVx,
    kBallVy,
    kBallVz,
    kClock,
    kColumnCount
};

constexpr std::array<std::string_view, kColumnCount> kColumnNames = {
    "time",   "car_x",  "car_y",  "car_z",  "car_pitch", "car_yaw", "car_roll", "car_vx", "car_vy",
    "car_vz", "ball_x", "ball_y", "ball_z", "ball_vx",   "ball_vy", "ball_vz",  "clock"};
// Groups of columns that come all or none: the velocities, which are derived when absent.
constexpr std::array<std::size_t, 2> kOptionalGroups = {kCarVx, kBallVx};
constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();

// The fields of a line, each without white space around it.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
    text::Split(line, ',', fields);
    for (std::string_view& field : fields) field = text::Trim(field);
}

TelemetryParse RefuseLine(std::size_t line, std::string message) { return Refuse(line, "", std::move(message)); }

Vector Vec3(const std::array<double, kColumnCount>& v, std::size_t first) {
    return {static_cast<float>(v[first]), static_cast<float>(v[first + 1]), static_cast<float>(v[first + 2])};
}

}  // namespace

TelemetryParse ParseCsv(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::vector<std::string_view> lines = text::SplitLines(text);
    if (lines.empty() || text::Trim(lines[0]).empty()) return RefuseLine(1, "no header line");
    const std::string_view headerLine = lines[0];

    // Header: where each column is; unknown names are skipped.
    std::vector<std::string_view> header;
    SplitFields(headerLine, header);
    std::array<std::size_t, kColumnCount> where;
    where.fill(kNowhere);
    for (std::size_t index = 0; index < header.size(); ++index) {
        const auto known = std::find(kColumnNames.begin(), kColumnNames.end(), header[index]);
        if (known == kColumnNames.end()) continue;
        auto& slot = where[static_cast<std::size_t>(known - kColumnNames.begin())];
        if (slot != kNowhere) return RefuseLine(1, "column \"" + std::string(header[index]) + "\" appears twice");
        slot = index;
    }
    for (std::size_t column = 0; column < kColumnCount; ++column) {
        const bool optional = column == kClock || (column >= kCarVx && column < kCarVx + 3) ||
                              (column >= kBallVx && column < kBallVx + 3);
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
    const bool carVelocity = where[kCarVx] != kNowhere, ballVelocity = where[kBallVx] != kNowhere;

    Recording recording;
    recording.players.push_back({});
    std::vector<std::string_view> fields;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::size_t number = index + 1;
        const std::string_view line = lines[index];
        if (text::Trim(line).empty()) continue;
        SplitFields(line, fields);
        if (fields.size() != header.size()) {
            return RefuseLine(number, std::to_string(fields.size()) + " fields where the header has " +
                                          std::to_string(header.size()));
        }
        std::array<double, kColumnCount> values{};
        std::array<bool, kColumnCount> empty{};
        for (std::size_t column = 0; column < kColumnCount; ++column) {
            if (where[column] == kNowhere) continue;
            const std::string_view field = fields[where[column]];
            empty[column] = field.empty();
            if (field.empty()) continue;
            const std::optional<double> parsed = text::ParseDecimal(field);
            if (!parsed) {
                return RefuseLine(number, std::string(kColumnNames[column]) + ": \"" + std::string(field) +
                                              "\" is not a finite number");
            }
            if (std::fabs(*parsed) > std::numeric_limits<float>::max()) {
                return RefuseLine(number,
                                  std::string(kColumnNames[column]) + ": " + std::string(field) + " is out of range");
            }
            values[column] = *parsed;
        }
        if (empty[kTime]) return RefuseLine(number, "time is empty");
        if (where[kClock] != kNowhere && empty[kClock]) return RefuseLine(number, "clock is empty");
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
        if (partly(kCarX, kBallX)) {
            return RefuseLine(number, "car fields are partly empty (all empty means no car)");
        }
        if (partly(kBallX, kClock)) {
            return RefuseLine(number, "ball fields are partly empty (all empty means no ball)");
        }
        if (!recording.frames.empty() && values[kTime] <= recording.frames.back().time) {
            std::ostringstream message;
            message << "time " << fields[where[kTime]] << " does not come after the previous row's "
                    << recording.frames.back().time;
            return RefuseLine(number, message.str());
        }

        TelemetryFrame frame;
        frame.time = values[kTime];
        if (where[kClock] != kNowhere) frame.clock = values[kClock];
        BodyState car;
        car.present = !empty[kCarX];
        car.location = Vec3(values, kCarX);
        car.velocity = Vec3(values, kCarVx);
        car.rotation = Vec3(values, kCarPitch);
        frame.cars.push_back(car);
        frame.ball.present = !empty[kBallX];
        frame.ball.location = Vec3(values, kBallX);
        frame.ball.velocity = Vec3(values, kBallVx);
        recording.frames.push_back(std::move(frame));
    }
    if (recording.frames.empty()) return RefuseLine(lines.size() + 1, "no data rows after the header");
    Prepare(recording, !carVelocity, !ballVelocity);
    return {std::move(recording), std::nullopt};
}

}  // namespace trendora::sim::detail
