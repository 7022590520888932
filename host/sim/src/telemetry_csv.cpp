// Our CSV of one car and the ball: a header of column names, one row per recorded frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "telemetry_read.h"
#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::sim::detail {
namespace {

// Turns CSV text into a recording, one line at a time. The header line is resolved first into a
// two-way map between these columns and the file's own, and the data lines are then read through
// that map, so the file may order its columns freely and carry extra ones. A line passes from text
// to numbers by column, has its time checked against the first and previous frames, and becomes a
// frame. The first fault ends the reading with its line number. The order of the enumerators
// carries meaning: vectors, velocity groups and the car and ball ranges are taken as runs of
// neighbours.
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

// Indexed by Column, so the two lists must keep the same order; a name's position here is its
// column.
constexpr std::array<std::string_view, ColumnCount> kColumnNames = {
    "time",   "car_x",  "car_y",  "car_z",  "car_pitch", "car_yaw", "car_roll", "car_vx", "car_vy",
    "car_vz", "ball_x", "ball_y", "ball_z", "ball_vx",   "ball_vy", "ball_vz",  "clock"};
// Groups of columns that come all or none: the velocities, which are derived when absent.
constexpr std::array<std::size_t, 2> kOptionalGroups = {CarVx, BallVx};
// Marks a column the header does not name. Zero could not serve, being the first column of the
// file.
constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();

// The path stays empty: a fault in a CSV is placed by its line number alone.
TelemetryError RefuseLine(std::size_t line, std::string message) { return {line, "", std::move(message)}; }

// Takes three neighbouring columns starting at `first`. The narrowing stays in range because
// ReadNumber has refused anything beyond a float, and columns without a value give zeros.
Vector Vec3(const std::array<double, ColumnCount>& v, std::size_t first) {
    return {static_cast<float>(v[first]), static_cast<float>(v[first + 1]), static_cast<float>(v[first + 2])};
}

// What the header line says: where each column of ours is (unknown names are skipped), and what
// each column of the file holds (one byte per column of the file).
struct Header {
    // Has no initial value of its own: ReadHeader fills it with kNowhere before the first call of
    // Has.
    std::array<std::size_t, ColumnCount> where;
    std::vector<std::uint8_t> role;  // by column of the file: the Column it holds, or ColumnCount
    bool Has(std::size_t column) const { return where[column] != kNowhere; }
};

// A header naming no column of ours: another separator, or another kind of file.
TelemetryError NoColumnOfOurs(const std::string& line) {
    // Splits the line again by each likely separator and looks for a field that is exactly "time".
    // With "time;car_x" the comma split sees one unknown name, while the semicolon split finds
    // time and lets the message name the separator.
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

// Every column that must be there is, and the velocities come all three or none.
host::Result<void, TelemetryError> CheckColumns(const Header& header) {
    // Ten columns are required; the clock and the six velocities may be missing. The first one
    // missing in the order of Column is the one reported.
    for (std::size_t column = 0; column < ColumnCount; ++column) {
        const bool optional =
            column == Clock || (column >= CarVx && column < CarVx + 3) || (column >= BallVx && column < BallVx + 3);
        if (!header.Has(column) && !optional) {
            return RefuseLine(1, "no column \"" + std::string(kColumnNames[column]) + "\"");
        }
    }
    // Counts how many of a group's three columns the header names: car_vx and car_vy without
    // car_vz give 2 and are refused. ParseCsv relies on this when it asks about the first of a
    // group only.
    for (std::size_t first : kOptionalGroups) {
        const auto given = std::count_if(header.where.begin() + static_cast<std::ptrdiff_t>(first),
                                         header.where.begin() + static_cast<std::ptrdiff_t>(first + 3),
                                         [](std::size_t at) { return at != kNowhere; });
        if (given != 0 && given != 3) {
            return RefuseLine(1, "columns " + std::string(kColumnNames[first]) + " to " +
                                     std::string(kColumnNames[first + 2]) + " come all three or none");
        }
    }
    return {};
}

host::Result<Header, TelemetryError> ReadHeader(const std::string& line) {
    Header header;
    header.where.fill(kNowhere);
    // The callback cannot return from ReadHeader, so the first repeated name is kept here and
    // refused after the loop. Repeats of unknown names do not count.
    std::string_view twice;
    text::ForEachPart(line, ',', [&](std::string_view name) {
        name = text::Trim(name);
        // An unknown name leaves find at the end, which makes the index ColumnCount, the very
        // value that `role` uses for a column to skip.
        const auto column =
            static_cast<std::size_t>(std::find(kColumnNames.begin(), kColumnNames.end(), name) - kColumnNames.begin());
        if (column < ColumnCount) {
            if (header.Has(column) && twice.empty()) twice = name;
            // The size before the push below is this field's position. For "time,id,car_x" time
            // goes to 0 and car_x to 2, while role 1 holds ColumnCount.
            header.where[column] = header.role.size();
        }
        header.role.push_back(static_cast<std::uint8_t>(column));
    });
    if (!twice.empty()) return RefuseLine(1, "column " + host::Quoted(twice) + " appears twice");
    // Also true when there are no roles at all, so an empty first line ends here too.
    if (std::all_of(header.role.begin(), header.role.end(),
                    [](std::uint8_t column) { return column == ColumnCount; })) {
        return NoColumnOfOurs(line);
    }
    if (const auto checked = CheckColumns(header); !checked) return checked.Error();
    return header;
}

// A data row by column of ours: its fields (views of the line), their numbers, which were empty.
struct Row {
    // These views point into the caller's line and go stale once the next line is read into it;
    // ParseCsv finishes with a row before that.
    std::array<std::string_view, ColumnCount> fields;
    // Stays 0 for a column that is absent or empty, which MakeFrame relies on when it copies
    // vectors without asking.
    std::array<double, ColumnCount> values{};
    // Stays false for a column the header lacks, so a test for a missing value has to ask
    // Header::Has as well.
    std::array<bool, ColumnCount> empty{};
};

// A field's number: finite, and within a float's range as the frames keep it.
host::Result<double, TelemetryError> ReadNumber(std::size_t column, std::string_view field, std::size_t number) {
    const std::optional<double> parsed = text::ParseDecimal(field);
    if (!parsed) {
        return RefuseLine(number,
                          std::string(kColumnNames[column]) + ": " + host::Quoted(field) + " is not a finite number");
    }
    // Converting a larger double to float would be undefined, so 1e39 is refused here while 3e38
    // passes. The limit holds for time and clock too.
    if (std::fabs(*parsed) > std::numeric_limits<float>::max()) {
        return RefuseLine(number, std::string(kColumnNames[column]) + ": " + host::Escaped(field) + " is out of range");
    }
    return *parsed;
}

// Row `number` of the file (the header is 1).
host::Result<Row, TelemetryError> ReadRow(const std::string& line, std::size_t number, const Header& header) {
    // One more field than commas. The comparison comes before the split because the callback
    // indexes `role` without a bound of its own. Quotes have no special meaning: a comma inside
    // them still separates.
    const std::size_t count = 1 + static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
    if (count != header.role.size()) {
        return RefuseLine(number,
                          std::to_string(count) + " fields where the header has " + std::to_string(header.role.size()));
    }
    Row row;
    std::size_t index = 0;
    text::ForEachPart(line, ',', [&](std::string_view field) {
        // Fields of unknown columns are dropped unparsed, so they may hold any text.
        if (header.role[index] < ColumnCount) row.fields[header.role[index]] = text::Trim(field);
        ++index;
    });
    // Goes in the order of Column, not of the file, so of two bad numbers in a row the one
    // reported may stand further right.
    for (std::size_t column = 0; column < ColumnCount; ++column) {
        if (!header.Has(column)) continue;
        const std::string_view field = row.fields[column];
        row.empty[column] = field.empty();
        if (field.empty()) continue;
        const auto value = ReadNumber(column, field, number);
        if (!value) return value.Error();
        row.values[column] = *value;
    }
    if (row.empty[Time]) return RefuseLine(number, "time is empty");
    // Time is sure to be in the header by now, but the clock may be missing as a whole; once
    // named, it needs a value in each row.
    if (header.Has(Clock) && row.empty[Clock]) return RefuseLine(number, "clock is empty");
    // A body's given fields are all empty (no body at that moment) or none is.
    auto partly = [&](std::size_t first, std::size_t end) {
        // Compares blanks with the columns the header really names. With six car columns and no
        // velocities, six blanks mean no car, none means a full car, and two are refused.
        std::size_t given = 0, blank = 0;
        for (std::size_t column = first; column < end; ++column) {
            if (!header.Has(column)) continue;
            ++given;
            blank += row.empty[column] ? 1 : 0;
        }
        return blank != 0 && blank != given;
    };
    // The ranges are half open and lean on the order of Column: CarX up to BallX covers location,
    // rotation and velocity of the car, BallX up to Clock those of the ball.
    if (partly(CarX, BallX)) return RefuseLine(number, "car fields are partly empty (all empty means no car)");
    if (partly(BallX, Clock)) return RefuseLine(number, "ball fields are partly empty (all empty means no ball)");
    return row;
}

TelemetryFrame MakeFrame(const Row& row, const Header& header) {
    TelemetryFrame frame;
    frame.time = row.values[Time];
    if (header.Has(Clock)) frame.clock = row.values[Clock];
    BodyState car;
    // One field can speak for the whole body, since ReadRow has refused rows where a body is
    // partly empty.
    car.present = !row.empty[CarX];
    car.location = Vec3(row.values, CarX);
    car.velocity = Vec3(row.values, CarVx);
    car.rotation = Vec3(row.values, CarPitch);
    frame.cars.push_back(car);
    frame.ball.present = !row.empty[BallX];
    frame.ball.location = Vec3(row.values, BallX);
    frame.ball.velocity = Vec3(row.values, BallVx);
    return frame;
}

}  // namespace

TelemetryParse ParseCsv(std::istream& in) {
    std::string line;
    // The result is not tested: an empty stream leaves the line empty, and ReadHeader refuses
    // that.
    std::getline(in, line);
    const auto header = ReadHeader(line);
    if (!header) return header.Error();
    Recording recording;
    // One player entry to go with the single car that MakeFrame puts into each frame.
    recording.players.push_back({});
    std::size_t number = 1;
    double firstTime = 0.0;
    while (std::getline(in, line)) {
        ++number;
        // Blank lines are passed over but already counted, so later errors still give the line
        // number of the file.
        if (text::Trim(line).empty()) continue;
        const auto row = ReadRow(line, number, *header);
        if (!row) return row.Error();
        const double time = row->values[Time];
        // The first row has no frame before it to follow; its time becomes the start that later
        // rows are measured from.
        if (recording.frames.empty()) {
            firstTime = time;
        } else if (const auto fault =
                       TimeFault(firstTime, recording.frames.back().time, time, row->fields[Time], "row")) {
            return RefuseLine(number, *fault);
        }
        recording.frames.push_back(MakeFrame(*row, *header));
    }
    if (recording.frames.empty()) return RefuseLine(number + 1, "no data rows after the header");
    // Runs once all frames are in. The flags ask for velocities to be derived, and testing the
    // first column is enough because CheckColumns lets a group come only whole or not at all.
    Prepare(recording, !header->Has(CarVx), !header->Has(BallVx));
    return recording;
}

}  // namespace trendora::sim::detail
