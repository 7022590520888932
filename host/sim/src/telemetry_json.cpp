// The replay viewer's positions JSON, read as a stream of parser events: the numbers go straight
// into their lists, no document is built, and every event knows its path for an error message. A
// list longer than the first one finished (or than the players a recording may have) is refused
// at its first entry too many.
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>

#include "telemetry_read.h"
#include "trendora/host/shown_text.h"

namespace trendora::sim::detail {
namespace {

using json = nlohmann::json;

// A whole number that float holds exactly, so comparing with == is sound.
constexpr float kAbsent = -100.0f;        // all of a player's frame: demolished or absent
constexpr std::size_t kFrameFields = 3;   // delta, clock, time
constexpr std::size_t kBallFields = 3;    // x, y, z
// The first six are kept, in the order of the file; the flag is checked and dropped, which is why
// Read stores arrays of six.
constexpr std::size_t kPlayerFields = 7;  // x, y, z, pitch, yaw, roll, flag

std::string At(const std::string& list, std::size_t index) { return list + "[" + std::to_string(index) + "]"; }

// The order matters: the first five values index Read::seen and match kNames in
// ParsePositionsJson. Other has no slot there and must stay last.
enum class Section { Frames, Ball, Players, Names, Colors, Other };

// As read, compactly: positions are floats in the recording anyway.
struct Read {
    // A deque, so that ParsePositionsJson can release entries from the front while it builds the
    // frames. The delta is not stored, which puts the clock at 0 and the time at 1.
    std::deque<std::array<double, 2>> frames;  // clock, time
    std::deque<std::array<float, kBallFields>> ball;
    // By player, then by frame: the opposite nesting to the recording's, which holds all cars of
    // one frame together.
    std::vector<std::deque<std::array<float, 6>>> players;
    std::vector<std::string> names;
    std::vector<int> colors;
    // Tells a list that is missing from one that is there but empty, and catches a name given
    // twice.
    std::array<bool, 5> seen{};  // by Section
};

// The parser's events, checked against the format's shape as they come.
class Reader {
public:
    // Keeps a reference to `out`, which therefore has to outlive the reader.
    Reader(Read& out, std::size_t skipped) : out_(out), skipped_bytes_(skipped) {}

    bool null() { return Scalar("null"); }
    bool boolean(bool) {
        if (Skipping()) return true;
        if (!Enter()) return false;
        // Four levels are the object, the players, one player and one frame, so Index() 6 is the
        // seventh entry. Its value is not kept.
        if (section_ == Section::Players && levels_.size() == 4 && Index() == 6) return true;  // the flag
        return Wrong("true or false");
    }
    // Passing on that the number was written as an integer lets Number refuse 1.0 as a colour or a
    // flag.
    bool number_integer(json::number_integer_t value) { return Number(static_cast<double>(value), true); }
    bool number_unsigned(json::number_unsigned_t value) { return Number(static_cast<double>(value), true); }
    bool number_float(json::number_float_t value, const json::string_t&) { return Number(value, false); }
    bool string(json::string_t& value) {
        if (Skipping()) return true;
        if (!Enter()) return false;
        // Two levels are the object and the list itself, so a text nested any deeper is refused.
        if (section_ == Section::Names && levels_.size() == 2) {
            if (out_.names.size() == kMaxRecordedPlayers) return TooManyPlayers();
            out_.names.push_back(std::move(value));
            return true;
        }
        return Wrong("a text");
    }
    bool binary(json::binary_t&) { return Scalar("binary data"); }

    bool start_object(std::size_t) {
        // The outermost object is the one object that gets a level; others are either read over or
        // refused.
        if (levels_.empty()) {
            levels_.push_back({false, 0});
            return true;
        }
        if (Skipping()) {
            // Counts the nesting so that the matching end is recognised: for "id": {"a": [1]} it
            // goes 1, 2, 1, 0, and the next key is the outer object's again.
            ++skipped_;
            return true;
        }
        if (!Enter()) return false;
        return Wrong("an object");
    }
    bool key(json::string_t& name) {
        // Keys inside a value being read over must not change the section, or its remaining
        // content would be taken for a list of ours.
        if (skipped_ == 0 && levels_.size() == 1) {
            key_ = host::Escaped(name);  // shown in the places of errors
            section_ = name == "frames"    ? Section::Frames
                       : name == "ball"    ? Section::Ball
                       : name == "players" ? Section::Players
                       : name == "names"   ? Section::Names
                       : name == "colors"  ? Section::Colors
                                           : Section::Other;
            if (section_ != Section::Other) {
                bool& seen = out_.seen[static_cast<std::size_t>(section_)];
                // A second list of the same name would be appended to the first one's entries, so
                // it is refused at its key.
                if (seen) return Fail(key_, "appears twice");
                seen = true;
            }
        }
        return true;
    }
    bool end_object() {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        // Objects inside the lists are refused at their start, so what ends here is the outermost
        // one.
        levels_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (levels_.empty()) return Fail("", "is a JSON list; a positions file is one object");
        if (Skipping()) {
            ++skipped_;
            return true;
        }
        if (!Enter()) return false;
        const std::size_t depth = levels_.size();
        // The depth is taken before this list gets its own level: 1 is the value of a name, 2 an
        // entry of frames or ball or a whole player, 3 one frame of a player.
        const bool fits = depth == 1 || (depth == 2 && section_ != Section::Names && section_ != Section::Colors) ||
                          (depth == 3 && section_ == Section::Players);
        if (!fits) return Wrong("a list");
        const bool entry = (depth == 2 && section_ != Section::Players) || depth == 3;  // one frame's
        // Enter has already counted this entry, hence the plain comparison: against a first list
        // of 100, the 101st entry is refused as it opens, before anything is stored for it.
        if (entry && reference_ && levels_.back().count > reference_->second) {
            return Fail(Path(),
                        "more entries than " + reference_->first + " has (" + std::to_string(reference_->second) + ")");
        }
        if (depth == 2 && section_ == Section::Frames) out_.frames.push_back({});
        if (depth == 2 && section_ == Section::Ball) out_.ball.push_back({});
        if (depth == 2 && section_ == Section::Players) {
            // Tested before the append, so the list of players never grows past the limit.
            if (out_.players.size() == kMaxRecordedPlayers) return TooManyPlayers();
            out_.players.emplace_back();
        }
        // Starts the player's frame as six zeros, which Number then fills in by index.
        if (depth == 3) out_.players.back().push_back({});
        return Push(true);
    }
    bool end_array() {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        const std::size_t count = levels_.back().count;
        const std::size_t depth = levels_.size();
        // Here the depth includes the list that is ending: 3 for an entry of frames or ball, 4 for
        // a player's frame. Entries too many were refused as they came, so a wrong count means too
        // few, such as 2 numbers for a ball position.
        if (((depth == 3 && section_ != Section::Players) || depth == 4)) {
            const std::size_t wanted = section_ == Section::Frames ? kFrameFields
                                       : section_ == Section::Ball ? kBallFields
                                                                   : kPlayerFields;
            if (count != wanted) {
                // Dropped first so that the path names the entry, ball[4], and not the last number
                // within it, ball[4][1].
                levels_.pop_back();
                return Fail(Path(),
                            std::to_string(count) + " entries where " + Shape() + " has " + std::to_string(wanted));
            }
            // The time is the last field of a frame, so the check has to wait for the complete
            // entry. The level is still there, which makes the path end at the time itself.
            if (section_ == Section::Frames && !FrameTimeFits()) return false;
        }
        // A list of frames ends: the length every other one must have.
        if ((depth == 2 && (section_ == Section::Frames || section_ == Section::Ball)) ||
            (depth == 3 && section_ == Section::Players)) {
            // At depth 3 the list belongs to one player, whose index comes from the count of the
            // level above: the third player gives players[2].
            std::string name = depth == 2 ? key_ : At(key_, levels_[1].count - 1);
            // Catches a list that is too short; one too long was already stopped in start_array.
            if (reference_ && count < reference_->second) {
                levels_.pop_back();
                return Fail(std::move(name), std::to_string(count) + " entries where " + reference_->first + " has " +
                                                 std::to_string(reference_->second));
            }
            // Whichever list of frames ends first sets the length, since the names may come in any
            // order. An empty one does not, and is left to the comparisons in ParsePositionsJson.
            if (!reference_ && count > 0) reference_.emplace(std::move(name), count);
        }
        levels_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        std::string what = error.what();
        // Cuts the library's bracketed exception name off the front, leaving the sentence that
        // tells what went wrong.
        if (const std::size_t end = what.find("] "); what.starts_with("[json.exception") && end != std::string::npos) {
            what.erase(0, end + 2);
        }
        // The parser shows the token it read last whole, however long: quoted as any input is.
        constexpr std::string_view kLastRead = "last read: '";
        if (const std::size_t from = what.find(kLastRead); from != std::string::npos) {
            const std::size_t begin = from + kLastRead.size();
            // The token may itself contain a quote mark, so the end is sought by the words that
            // follow it, and the last quote of the message is the fallback.
            std::size_t end = what.find("'; expected", begin);
            if (end == std::string::npos) end = what.rfind('\'');
            if (end != std::string::npos && end >= begin) {
                // Starts one character early and runs two longer to take both quote marks along: a
                // token of 3 characters replaces 5.
                what.replace(from + kLastRead.size() - 1, end - begin + 2,
                             host::Quoted(what.substr(begin, end - begin)));
            }
        }
        // The parser counts from where its stream began, so the bytes passed over before that are
        // added to give a position in the whole text.
        return Fail(Path(), "not valid JSON at byte " + std::to_string(position + skipped_bytes_) + ": " + what);
    }

    const std::optional<TelemetryError>& Error() const { return error_; }

private:
    struct Level {
        bool array;
        std::size_t count;  // elements begun so far
    };

    bool Push(bool array) {
        levels_.push_back({array, 0});
        return true;
    }
    // A value begins at the current place; false (and the error) when it is not in the object.
    bool Enter() {
        // With no level open, a plain value is the whole document.
        if (levels_.empty()) return Fail("", "is not a JSON object");
        // Counted before the value is judged, so Index() and Path() already point at it when an
        // error is made. The object's own count stays 0.
        if (levels_.back().array) ++levels_.back().count;
        return true;
    }
    // Valid only after Enter has counted an element of the current list; with a count of 0 the
    // subtraction would wrap around.
    std::size_t Index() const { return levels_.back().count - 1; }
    // Inside a value of a name the format does not use (such as "id"): read over, only counted.
    bool Skipping() const { return skipped_ > 0 || (levels_.size() == 1 && section_ == Section::Other); }

    bool Scalar(const char* what) {
        if (Skipping()) return true;
        if (!Enter()) return false;
        return Wrong(what);
    }

    bool Number(double value, bool integer) {
        if (Skipping()) return true;
        if (!Enter()) return false;
        const std::size_t depth = levels_.size();
        // Comes before the conversions to float below, which would be undefined beyond this limit.
        // It applies to the delta as well, though that is then dropped.
        if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
            return Fail(Path(), "a number out of range");
        }
        if (section_ == Section::Colors && depth == 2) {
            if (!integer || (value != 0.0 && value != 1.0)) return Fail(Path(), "a colour is 0 (blue) or 1 (orange)");
            if (out_.colors.size() == kMaxRecordedPlayers) return TooManyPlayers();
            out_.colors.push_back(value == 1.0 ? 1 : 0);
            return true;
        }
        if (depth == 3 && section_ == Section::Frames && Index() < kFrameFields) {
            // Moves the fields down by one: in [0.03, 280, 12.5] the 280 at index 1 goes to slot 0
            // as the clock, and 12.5 to slot 1 as the time.
            if (Index() > 0) out_.frames.back()[Index() - 1] = value;  // the delta is not kept
            return true;
        }
        if (depth == 3 && section_ == Section::Ball && Index() < kBallFields) {
            out_.ball.back()[Index()] = static_cast<float>(value);
            return true;
        }
        // Location fills slots 0 to 2 and rotation 3 to 5, the split that ParsePositionsJson takes
        // apart again.
        if (depth == 4 && section_ == Section::Players && Index() < 6) {
            out_.players.back().back()[Index()] = static_cast<float>(value);
            return true;
        }
        if (depth == 4 && section_ == Section::Players && Index() == 6 && integer &&
            (value == 0.0 || value == 1.0 || value == kAbsent)) {
            return true;  // the flag, written as a number (-100 with the rest while the car is absent)
        }
        // Reached by a number in the wrong place, by one entry too many and by a flag of another
        // value; Expected words the difference.
        return Wrong("a number");
    }

    // What the current place should hold.
    std::string Shape() const {
        switch (section_) {
            case Section::Frames:
                return "a frame [delta, clock, time]";
            case Section::Ball:
                return "a ball position [x, y, z]";
            case Section::Players:
                return "a player's frame [x, y, z, pitch, yaw, roll, flag]";
            case Section::Names:
                return "a name";
            case Section::Colors:
                return "a colour";
            case Section::Other:
                break;
        }
        return "this place";
    }
    std::string Expected() const {
        const std::size_t depth = levels_.size();
        // Directly under a name the format wants a list, whichever section it is.
        if (depth == 1) return "a list";
        switch (section_) {
            case Section::Frames:
            case Section::Ball:
                // Enter has counted the offending value, so an index of 3 or more means that the
                // entry was already full.
                return depth == 2 ? Shape() : depth == 3 && Index() < 3 ? "a number" : "no more entries";
            case Section::Players:
                if (depth == 2) return "a player's list of frames";
                if (depth == 3) return Shape();
                return Index() < 6 ? "a number" : Index() == 6 ? "true, false, 0, 1 or -100" : "no more entries";
            case Section::Names:
                return "a name in quotes";
            case Section::Colors:
                return "0 (blue) or 1 (orange)";
            case Section::Other:
                break;
        }
        return "something else";
    }
    bool Wrong(const std::string& found) { return Fail(Path(), "expected " + Expected() + ", found " + found); }
    bool TooManyPlayers() { return Fail(Path(), "more than " + std::to_string(kMaxRecordedPlayers) + " players"); }
    // The time of the frame just read comes after the one before, within a day of the first.
    bool FrameTimeFits() {
        const std::size_t count = out_.frames.size();
        // The first frame has none before it to be compared with.
        if (count < 2) return true;
        const double time = out_.frames[count - 1][1];
        // The parser's own spelling of the number is not kept, so it is written out anew for the
        // message.
        const auto fault =
            TimeFault(out_.frames.front()[1], out_.frames[count - 2][1], time, NumberText(time), "frame");
        return !fault || Fail(Path(), *fault);
    }

    std::string Path() const {
        std::string path = levels_.size() >= 2 || !key_.empty() ? key_ : std::string();
        // Begins at 1 because the outermost object has no index; its part of the path is the key.
        for (std::size_t depth = 1; depth < levels_.size(); ++depth) {
            // The count is one ahead of the index of the element last begun, and a list with
            // nothing begun shows 0. Counts of 3 and 5 under ball give ball[2][4].
            path += "[" + std::to_string(levels_[depth].count - (levels_[depth].count > 0 ? 1 : 0)) + "]";
        }
        return path;
    }
    bool Fail(std::string path, std::string message) {
        // Keeps the first error. The false that follows goes back through the event to the parser
        // and stops it. The line is 0, as the path gives the place here.
        if (!error_) error_ = TelemetryError{0, std::move(path), std::move(message)};
        return false;
    }

    Read& out_;
    std::size_t skipped_bytes_;  // before the text the parser sees
    std::vector<Level> levels_;  // the object, then the lists down to the current place (at most 4)
    // Its name and its length: later lists are measured against the length, and the name goes into
    // their errors.
    std::optional<std::pair<std::string, std::size_t>> reference_;  // the first list of frames ended
    std::size_t skipped_ = 0;                                       // depth within a value read over
    // Keeps the last outer key until the next one, so errors between lists still have a place to
    // show.
    std::string key_;
    Section section_ = Section::Other;
    std::optional<TelemetryError> error_;
};

// Reads three values from the pointer on, so the caller must have that many there.
Vector Vec3(const float* values) { return {values[0], values[1], values[2]}; }

}  // namespace

// The parser drives Reader, which fills `read` and refuses most faults on the spot. What cannot be
// known until the end is checked next: lists that are missing or empty, and whether names and
// colours match the players. Then the lists, each kept on its own, are turned into frames holding
// the ball and all cars of one moment, and Prepare finishes the recording.
TelemetryParse ParsePositionsJson(std::istream& in, std::size_t skipped) {
    Read read;
    Reader reader(read, skipped);
    const bool parsed = json::sax_parse(in, &reader);
    if (!parsed || reader.Error()) {
        if (reader.Error()) return *reader.Error();
        // A fallback for a parse that stopped without the reader having noted an error.
        return Refuse(0, "", "not valid JSON");
    }

    // Every list of frames as long as `frames`; one name and colour per player.
    static constexpr const char* kNames[] = {"frames", "ball", "players", "names", "colors"};
    // These are the required sections, by their Section values; names and colours at 3 and 4 may
    // be missing.
    for (std::size_t section : {0, 1, 2}) {
        if (!read.seen[section]) return Refuse(0, "", std::string("no \"") + kNames[section] + "\" list");
    }
    const std::size_t count = read.frames.size();
    if (count == 0) return Refuse(0, "frames", "no frames");
    // Still possible when the ball's list came first and was empty: it set no length, so the
    // frames after it were accepted.
    if (read.ball.size() != count) {
        return Refuse(0, "ball",
                      std::to_string(read.ball.size()) + " entries where frames has " + std::to_string(count));
    }
    if (read.players.empty()) return Refuse(0, "players", "no players");
    for (std::size_t player = 0; player < read.players.size(); ++player) {
        // Together with the ball's check this makes every deque hold `count` entries, so the calls
        // of front() and pop_front() below do not meet an empty one.
        if (read.players[player].size() != count) {
            return Refuse(
                0, At("players", player),
                std::to_string(read.players[player].size()) + " entries where frames has " + std::to_string(count));
        }
    }
    // A missing list is fine and leaves the names at their defaults, but one that is there must
    // cover the players exactly.
    if (read.seen[3] && read.names.size() != read.players.size()) {
        return Refuse(
            0, "names",
            std::to_string(read.names.size()) + " entries where players has " + std::to_string(read.players.size()));
    }
    if (read.seen[4] && read.colors.size() != read.players.size()) {
        return Refuse(
            0, "colors",
            std::to_string(read.colors.size()) + " entries where players has " + std::to_string(read.players.size()));
    }

    Recording recording;
    recording.players.resize(read.players.size());
    for (std::size_t player = 0; player < read.players.size(); ++player) {
        if (read.seen[3]) recording.players[player].name = read.names[player];
        if (read.seen[4]) recording.players[player].team = read.colors[player];
    }
    // Frame by frame, each read entry let go once in its frame: the two never both whole.
    for (std::size_t k = 0; k < count; ++k) {
        // The reference holds until the next frame is appended, which may move the frames, so it
        // is taken anew on each turn.
        TelemetryFrame& frame = recording.frames.emplace_back();
        frame.clock = read.frames.front()[0];
        frame.time = read.frames.front()[1];
        read.frames.pop_front();
        // This format has no mark for a missing ball, so it counts as present in each frame.
        frame.ball.present = true;
        frame.ball.location = Vec3(read.ball.front().data());
        read.ball.pop_front();
        // One car per player, present or not, so that an index means the same player in all frames
        // and in recording.players.
        frame.cars.resize(read.players.size());
        for (std::size_t player = 0; player < read.players.size(); ++player) {
            const auto& values = read.players[player].front();
            BodyState& car = frame.cars[player];
            // All six have to be -100; a car that merely has one coordinate there is still
            // present.
            car.present = !std::all_of(values.begin(), values.end(), [](float v) { return v == kAbsent; });
            if (car.present) {
                car.location = Vec3(values.data());
                // Skips the three of the location to reach pitch, yaw and roll.
                car.rotation = Vec3(values.data() + 3);
            }
            read.players[player].pop_front();
        }
    }
    // The format carries no velocities, so both the cars' and the ball's are to be derived.
    Prepare(recording, true, true);
    return recording;
}

}  // namespace trendora::sim::detail
