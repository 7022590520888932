/*
 * Turns the text of a recorded match into frames of ball and cars, and plays those frames back
 * into a game session. A byte source feeds the reader, which picks JSON or CSV by the first bytes;
 * size and read failures are looked at only after parsing. Preparation then works in place on each
 * body's track, in a fixed order: breaks, short holds, velocities. Sampling finds the two frames
 * around a time and blends them, unless a break lies between. Playback keeps the current time and
 * the last applied car state, and from the difference derives the steer and the wheel motion that
 * the recording does not hold.
 */
#include "trendora/sim/telemetry.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <streambuf>
#include <system_error>
#include <thread>

#include "telemetry_read.h"
#include "trendora/host/cvars.h"
#include "trendora/host/numbers.h"
#include "trendora/host/shown_text.h"
#include "trendora/sim/angle.h"
#include "trendora/sim/arena.h"
#include "trendora/support/quiet_thread.h"
#include "trendora/text_tools.h"

namespace trendora::sim {
namespace {

constexpr double kMaxDerivedAccel = 5000.0;  // uu/s²: a kick-off reset is no acceleration
constexpr double kMinSteerSpeed = 100.0;     // uu/s: slower, a turn tells nothing of the steer
constexpr double kOnSurface = 25.0;          // uu above the floor, or off a wall, still on the wheels
// Faster than this between two updates is a jump, not motion: four times the top speed leaves
// room for the uneven spacing of network updates (up to about 2.3 times is seen in real matches).
constexpr double kMaxCarJump = 4.0 * kMaxCarSpeed;
constexpr double kMaxBallJump = 4.0 * kMaxBallSpeed;

// [SECTION] Interpolation

float Mix(float a, float b, double t) { return static_cast<float>(a + (static_cast<double>(b) - a) * t); }
Vector Mix(const Vector& a, const Vector& b, double t) {
    return {Mix(a.X, b.X, t), Mix(a.Y, b.Y, t), Mix(a.Z, b.Z, t)};
}
// Angles take the short way round.
Vector MixAngles(const Vector& a, const Vector& b, double t) {
    // The difference is wrapped before it is scaled: from 3.0 to -3.0 the raw difference is -6.0,
    // wrapped about 0.283, so halfway lies near 3.14 and not at 0. The outer wrap brings a sum
    // past half a turn back into range.
    auto mix = [t](float from, float to) {
        return static_cast<float>(WrapAngle(from + WrapAngle(static_cast<double>(to) - from) * t));
    };
    return {mix(a.X, b.X), mix(a.Y, b.Y), mix(a.Z, b.Z)};
}
// Exact on purpose: a held position is the same numbers repeated, and a tolerance would take slow
// motion for a hold.
bool Same(const Vector& a, const Vector& b) { return a.X == b.X && a.Y == b.Y && a.Z == b.Z; }
double Distance(const Vector& a, const Vector& b) {
    return std::sqrt((double(a.X) - b.X) * (double(a.X) - b.X) + (double(a.Y) - b.Y) * (double(a.Y) - b.Y) +
                     (double(a.Z) - b.Z) * (double(a.Z) - b.Z));
}
// `seconds` must not be zero; callers pass the difference of two frames' times, which therefore
// have to rise strictly.
Vector Rate(const Vector& from, const Vector& to, double seconds) {
    return {static_cast<float>((double(to.X) - from.X) / seconds),
            static_cast<float>((double(to.Y) - from.Y) / seconds),
            static_cast<float>((double(to.Z) - from.Z) / seconds)};
}

// Both frames hold the body and nothing breaks between them.
bool Joined(const BodyState& earlier, const BodyState& later) {
    // The break flag sits on the later frame, so the order of the arguments matters.
    return earlier.present && later.present && !later.breakBefore;
}

// Across a break the body stays where it was last seen, and still.
BodyState Between(const BodyState& a, const BodyState& b, double t) {
    if (!Joined(a, b)) {
        BodyState held = a;
        // Exactly on the frame (t is 0) its own velocity still counts; only past it is the body
        // held still.
        if (t > 0.0) held.velocity = {};
        return held;
    }
    // Starting from a copy of `a` keeps its presence and break flag; only the three blended fields
    // are replaced.
    BodyState out = a;
    out.location = Mix(a.location, b.location, t);
    out.velocity = Mix(a.velocity, b.velocity, t);
    out.rotation = MixAngles(a.rotation, b.rotation, t);
    return out;
}

// Judged by position alone: near the floor, or with the centre within half a car's length plus the
// margin of a wall. Rotation plays no part.
bool OnSurface(const Vector& car) {
    return car.Z < kCarRestZ + kOnSurface || std::fabs(car.X) > kFieldHalfX - kCarHalfLength - kOnSurface ||
           std::fabs(car.Y) > kFieldHalfY - kCarHalfLength - kOnSurface;
}

// The velocity projected on the direction of the nose, which pitch and yaw alone decide; roll does
// not turn it. Negative when the car moves backwards.
double ForwardSpeed(const BodyState& car) {
    const double pitch = car.rotation.X, yaw = car.rotation.Y;
    return car.velocity.X * std::cos(pitch) * std::cos(yaw) + car.velocity.Y * std::cos(pitch) * std::sin(yaw) +
           car.velocity.Z * std::sin(pitch);
}

double Speed(const Vector& v) { return std::sqrt(double(v.X) * v.X + double(v.Y) * v.Y + double(v.Z) * v.Z); }

// [SECTION] Preparation, one body's track at a time

template <typename At>
void MarkBreaks(const std::deque<TelemetryFrame>& frames, At at, double maxJump) {
    std::size_t updated = 0;  // the frame where the body's last position first showed
    for (std::size_t k = 1; k < frames.size(); ++k) {
        BodyState& body = at(k);
        const BodyState& before = at(k - 1);
        if (!body.present) continue;
        // After an absence or a long gap the distance says nothing, so the track starts anew
        // without measuring it.
        if (!before.present || frames[k].time - frames[k - 1].time > kMaxInterpolationGap) {
            body.breakBefore = true;
        } else if (!Same(body.location, before.location)) {
            // The time allowed runs from the frame where the old position first showed, not from
            // the frame before. With frames every 0.01 s and a position repeated at 0.00, 0.01 and
            // 0.02, a move at 0.03 may cover maxJump * 0.03; measured against 0.01 s, a late
            // update would pass for a jump.
            body.breakBefore =
                Distance(body.location, before.location) > maxJump * (frames[k].time - frames[updated].time);
        }
        // A break also restarts the count when the position is unchanged, so time from before a
        // gap never widens the allowance after it.
        if (body.breakBefore || !Same(body.location, before.location)) updated = k;
    }
}

template <typename At>
void InterpolateHolds(const std::deque<TelemetryFrame>& frames, At at) {
    // Walks the track run by run, where a run is joined frames with one position, and spreads the
    // step that ends a short run evenly over it.
    std::size_t start = 0;
    while (start < frames.size()) {
        std::size_t last = start;  // the last frame of the run of one position
        while (last + 1 < frames.size() && Joined(at(last), at(last + 1)) &&
               Same(at(last + 1).location, at(start).location)) {
            ++last;
        }
        const std::size_t next = last + 1;
        // A run of one frame needs no filling, and one that ends in a break or at the last frame
        // has no position to head for. A hold of kShortHold or longer is a real stop and stays as
        // it is.
        if (last > start && next < frames.size() && Joined(at(last), at(next)) &&
            frames[next].time - frames[start].time < kShortHold) {
            const BodyState from = at(start), to = at(next);
            // Read before the loop, which overwrites the rotation of the last frame. If the
            // rotation changed during the hold it holds real updates, and is left alone.
            const bool rotationHeld = Same(at(last).rotation, from.rotation);
            for (std::size_t k = start + 1; k <= last; ++k) {
                // For times 0.00, 0.01, 0.02 and 0.03 with X at 0, 0, 0 and 30, t is 1/3 and 2/3,
                // so the middle frames get X 10 and 20.
                const double t = (frames[k].time - frames[start].time) / (frames[next].time - frames[start].time);
                at(k).location = Mix(from.location, to.location, t);
                if (rotationHeld) at(k).rotation = MixAngles(from.rotation, to.rotation, t);
            }
        }
        // The frame that ended this run may itself begin the next hold. It has not been changed,
        // so the next comparison sees the recorded position.
        start = next;
    }
}

template <typename At>
void DeriveVelocities(const std::deque<TelemetryFrame>& frames, At at) {
    for (std::size_t k = 0; k < frames.size(); ++k) {
        BodyState& body = at(k);
        if (!body.present) continue;
        // Neighbours across a break are not used, since the jump would show up as a huge velocity.
        const bool hasBefore = k > 0 && Joined(at(k - 1), body);
        const bool hasAfter = k + 1 < frames.size() && Joined(body, at(k + 1));
        // At rest (short holds are lines by now, so a repeat is a real stop): still, from the first
        // frame of the stop to its last.
        if ((hasBefore && Same(at(k - 1).location, body.location)) ||
            (hasAfter && Same(at(k + 1).location, body.location))) {
            body.velocity = {};
            continue;
        }
        // The slope runs over both neighbours where there are two, and over one at a break or an
        // end of the track. X of 0, 10 and 30 at 0.0, 0.1 and 0.2 s gives the middle frame 30 /
        // 0.2 = 150. A frame with no neighbour gets zero.
        const std::size_t from = hasBefore ? k - 1 : k, to = hasAfter ? k + 1 : k;
        body.velocity =
            from == to ? Vector{} : Rate(at(from).location, at(to).location, frames[to].time - frames[from].time);
    }
}

template <typename At>
void PrepareTrack(std::deque<TelemetryFrame>& frames, At at, double maxJump, bool deriveVelocity) {
    // The order matters: filling holds needs the breaks, so as not to draw a line across a jump,
    // and needs them judged on the recorded positions. Velocities come last, because an unfilled
    // repeat would read as a stop.
    MarkBreaks(frames, at, maxJump);
    InterpolateHolds(frames, at);
    if (deriveVelocity) DeriveVelocities(frames, at);
}

}  // namespace

namespace detail {

void Prepare(Recording& recording, bool deriveCarVelocity, bool deriveBallVelocity) {
    auto& frames = recording.frames;
    if (frames.empty()) return;
    // Times are counted from the first frame from here on, which is what lets sampling and
    // playback start at 0.
    const double first = frames.front().time;
    for (TelemetryFrame& frame : frames) frame.time -= first;
    PrepareTrack(
        frames, [&frames](std::size_t k) -> BodyState& { return frames[k].ball; }, kMaxBallJump, deriveBallVelocity);
    // Every frame must hold an entry for each player, absent ones included: `cars` is indexed here
    // without a check.
    for (std::size_t player = 0; player < recording.players.size(); ++player) {
        PrepareTrack(
            frames, [&frames, player](std::size_t k) -> BodyState& { return frames[k].cars[player]; }, kMaxCarJump,
            deriveCarVelocity);
    }
}

}  // namespace detail

// [SECTION] Reading

namespace {

// The bytes of a recording as a stream, read a block at a time: never more than kMaxRecordingBytes
// of them, whatever the folder says of the file's size while it grows.
class Source : public std::streambuf {
public:
    // The read area starts out empty, so the first look at the stream goes through Fill.
    Source() : buffer_(kBlock) { setg(buffer_.data(), buffer_.data(), buffer_.data()); }

    // Up to `count` bytes ahead, not taken; fewer only at the end.
    std::string_view Peek(std::size_t count) {
        // One read may bring fewer bytes than asked for, as from a pipe, hence the loop. `count`
        // must not exceed kBlock: a full buffer leaves no room, and Fill takes that for the end.
        // The view holds until the next Fill moves the bytes.
        while (Available() < count && Fill()) {
        }
        return {gptr(), std::min(count, Available())};
    }
    // Up to `count` bytes of what is read already, without waiting for more.
    std::string_view Ahead(std::size_t count) const { return {gptr(), std::min(count, Available())}; }
    // `total_` is capped at the limit and cannot pass it, so reaching it already counts as too
    // long.
    bool TooLong() const { return total_ >= kMaxRecordingBytes; }
    int Failure() const { return failure_; }  // errno of a failed read; 0 when none failed

protected:
    // Up to `room` bytes into `into`: how many, 0 at the end, -1 (errno set) when the read fails.
    virtual std::ptrdiff_t ReadSome(char* into, std::size_t room) = 0;

    int_type underflow() override {
        if (Available() == 0 && !Fill()) return traits_type::eof();
        return traits_type::to_int_type(*gptr());
    }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 16;

    std::size_t Available() const { return static_cast<std::size_t>(egptr() - gptr()); }
    // The next block after what is still unread (moved to the front); false at the end.
    bool Fill() {
        if (ended_) return false;
        const std::size_t left = Available();
        // memmove and not memcpy, because the unread rest may overlap the place it moves to.
        std::memmove(buffer_.data(), gptr(), left);
        // The room is cut to what the limit still allows. At the limit it is 0 and the stream ends
        // there, which TooLong tells apart from a true end.
        const std::size_t room =
            static_cast<std::size_t>(std::min<std::uintmax_t>(buffer_.size() - left, kMaxRecordingBytes - total_));
        std::ptrdiff_t got = room == 0 ? 0 : ReadSome(buffer_.data() + left, room);
        // A failed read looks like the end of the data to the parser; the errno kept here lets
        // Read tell the two apart afterwards.
        if (got < 0) {
            failure_ = errno;
            got = 0;
        }
        total_ += static_cast<std::uintmax_t>(got);
        // Once set, nothing is read again, so a pipe that has ended or a read that failed is not
        // tried a second time.
        ended_ = got == 0;
        setg(buffer_.data(), buffer_.data(), buffer_.data() + left + static_cast<std::size_t>(got));
        return !ended_;
    }

    std::vector<char> buffer_;
    std::uintmax_t total_ = 0;
    bool ended_ = false;
    int failure_ = 0;
};

// Serves text already in memory through the same path as a file. It holds only a view, so the text
// must outlive the source.
class TextSource : public Source {
public:
    explicit TextSource(std::string_view text) : rest_(text) {}

private:
    std::ptrdiff_t ReadSome(char* into, std::size_t room) override {
        const std::size_t count = std::min(room, rest_.size());
        if (count == 0) return 0;
        std::memcpy(into, rest_.data(), count);
        rest_.remove_prefix(count);
        return static_cast<std::ptrdiff_t>(count);
    }

    std::string_view rest_;
};

// Owns the descriptor and closes it, hence no copies: a second owner would close it twice.
// `stopped` is kept by reference and must outlive the source.
class FileSource : public Source {
public:
    FileSource(int fd, const std::function<bool()>& stopped) : fd_(fd), stopped_(stopped) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

private:
    std::ptrdiff_t ReadSome(char* into, std::size_t room) override {
        while (true) {
            const ssize_t got = ::read(fd_, into, room);
            // A signal only interrupts the read, which is tried again unless `stopped` says to
            // give up. Then -1 goes back with EINTR still in errno, so a recorded failure of EINTR
            // means a stop asked for by the caller.
            if (got >= 0 || errno != EINTR || (stopped_ && stopped_())) return got;
        }
    }

    int fd_;
    const std::function<bool()>& stopped_;
};

// Calls `waiting` from a thread of its own unless dismissed within a second.
class Waiter {
public:
    explicit Waiter(const std::function<void()>& waiting) {
        if (!waiting) return;
        // The thread uses `waiting` and this object by reference; both stay valid because the
        // destructor joins it.
        thread_ = support::StartQuietThread([this, &waiting] {
            std::unique_lock lock(mutex_);
            // The condition is tested before sleeping too, so a dismissal that comes before the
            // thread gets here is not missed.
            if (changed_.wait_for(lock, std::chrono::seconds(1), [this] { return dismissed_; })) return;
            // Released before the call, so that `waiting` does not run with the mutex held.
            lock.unlock();
            waiting();
        });
    }
    ~Waiter() { Dismiss(); }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // May be called more than once, as by ReadTelemetry and then the destructor: the second call
    // finds no thread to join. If `waiting` is already running, this returns only after it has
    // finished.
    void Dismiss() {
        {
            std::lock_guard lock(mutex_);
            dismissed_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool dismissed_ = false;
    std::thread thread_;
};

// Takes an int so that the end-of-stream value can be passed; it matches none of the four, which
// ends a loop over blanks.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The format by the first bytes, and the reader of it from there.
TelemetryParse PickAndParse(Source& source) {
    const std::string_view head = source.Peek(3);
    // A mark, or one byte of the first two zero: the other half of an ASCII character.
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") ||
        (head.size() >= 2 && (head[0] == '\0') != (head[1] == '\0'))) {
        return detail::Refuse(0, "", "UTF-16 text: save it as UTF-8");
    }
    // Bytes no text holds: an archive, a picture, a replay file itself.
    const std::string_view start = source.Ahead(64);
    // Tested before the control bytes below: 0x1F is one of them, and the advice to unpack would
    // be lost in the general message.
    if (start.starts_with("\x1F\x8B")) {
        return detail::Refuse(0, "",
                              "is gzip-compressed; unpack it first (gunzip); " + std::string(detail::kBothFormats));
    }
    // Bytes of 0x80 and above pass, since UTF-8 text uses them. The cast matters: as a signed char
    // they would be negative and count as below 0x20.
    if (std::any_of(start.begin(), start.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != 0x1B;
        })) {
        return detail::Refuse(0, "", "is binary data, not text; " + std::string(detail::kBothFormats));
    }
    std::size_t skipped = 0;
    // `head` is still valid here because Ahead never refills the buffer. The three bytes of the
    // mark count into `skipped`, which the JSON reader is given as its starting offset.
    if (head == "\xEF\xBB\xBF") {
        for (; skipped < 3; ++skipped) source.sbumpc();
    }
    bool newline = false;
    int c = source.sgetc();
    // snextc steps on and then looks without taking, so the first character that is no blank is
    // left for the parser.
    for (; IsSpace(c); c = source.snextc()) {
        ++skipped;
        newline = newline || c == '\n';
    }
    std::istream in(&source);
    if (c == '{' || c == '[') return detail::ParsePositionsJson(in, skipped);
    if (c == std::char_traits<char>::eof()) {
        return detail::Refuse(
            0, "", (skipped == 0 ? "is empty; " : "holds only white space; ") + std::string(detail::kBothFormats));
    }
    // Blank lines ahead of JSON do no harm, so this comes after that choice; in CSV they push the
    // header off the first line.
    if (newline) {
        return detail::Refuse(1, "",
                              "an empty line where the header line should be; " + std::string(detail::kBothFormats));
    }
    return detail::ParseCsv(in);
}

TelemetryParse Read(Source& source) {
    try {
        TelemetryParse parsed = PickAndParse(source);
        // Looked at before the parser's own result is used: it saw only a text that broke off, and
        // its complaint about the cut would hide the real cause.
        if (source.TooLong()) return detail::Refuse(0, "", "is 100 MB or more; recordings that large are refused");
        if (source.Failure() != 0) {
            return detail::Refuse(0, "", std::string("cannot be read: ") + std::strerror(source.Failure()));
        }
        return parsed;
    } catch (const std::bad_alloc&) {
        return detail::Refuse(0, "", "does not fit in memory");
    } catch (const std::exception& failure) {
        return detail::Refuse(0, "", std::string("cannot be read: ") + failure.what());
    }
}

}  // namespace

namespace detail {

std::string NumberText(double value) {
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // at most 24 characters. It adds no closing zero, so the string is built from the end pointer.
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::optional<std::string> TimeFault(double first, double previous, double time, std::string_view written,
                                     std::string_view what) {
    const std::string is = "time " + host::Escaped(written);
    const std::string previousOne = std::string(" the previous ") + std::string(what) + "'s " + NumberText(previous);
    const std::string firstOne = std::string(" the first ") + std::string(what) + "'s " + NumberText(first);
    // Written as negated comparisons, here and below, so that a NaN time is refused as well.
    if (!(time > previous)) return is + " does not come after" + previousOne;
    if (!(time - first <= kMaxRecordingSpan)) return is + " is more than a day after" + firstOne;
    // Subtracting the first time can round two different times to one. After a first time of
    // -1000, 1e-20 and 2e-20 both become 1000, and a velocity between those frames would divide by
    // zero.
    if (!(time - first > previous - first))
        return is + " falls together with" + previousOne + " counted from" + firstOne;
    return std::nullopt;
}

}  // namespace detail

TelemetryParse ParseTelemetry(std::string_view text) {
    TextSource source(text);
    return Read(source);
}

TelemetryParse ReadTelemetry(const std::filesystem::path& file, const std::function<void()>& waiting,
                             const std::function<bool()>& stopped) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) return detail::Refuse(0, "", "is a folder, not a recording");
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // An early refusal by the size the file system gives. Where it gives none the check is passed
    // over, and the source's own count holds the limit.
    if (!error && size >= kMaxRecordingBytes) {
        return detail::Refuse(0, "",
                              "is " + std::to_string(size / 1'000'000) +
                                  " MB; recordings of 100 MB or more are refused (cut the match shorter)");
    }
    // Opening a named pipe waits for a writer, and a writer may wait before it writes.
    Waiter waiter(waiting);
    // Depends on errno as `open` left it, so nothing that may change errno can come between.
    // `stopped` is asked again after the loop, so once true it should stay true.
    const auto interrupted = [&stopped] { return errno == EINTR && stopped && stopped(); };
    int fd = -1;
    while ((fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR && !interrupted()) {
    }
    if (fd < 0 && interrupted()) return detail::Refuse(0, "", "stopped while waiting for a writer");
    if (fd < 0) return detail::Refuse(0, "", std::string("cannot be opened: ") + std::strerror(errno));
    FileSource source(fd, stopped);
    // Blocks until the first byte or the end, so the waiter covers a silent writer too. The byte
    // stays in the buffer for Read.
    source.Peek(1);
    // Dismissed before parsing, so that a long parse does not set off the notice about waiting.
    waiter.Dismiss();
    TelemetryParse parsed = Read(source);
    if (source.Failure() == EINTR) return detail::Refuse(0, "", "stopped while reading");
    return parsed;
}

std::string DescribeError(const std::filesystem::path& file, const TelemetryError& error) {
    if (error.line != 0) return file.string() + ":" + std::to_string(error.line) + ": " + error.message;
    if (!error.path.empty()) return file.string() + ": " + error.path + ": " + error.message;
    return file.string() + ": " + error.message;
}

// [SECTION] Sampling

TelemetryFrame SampleAt(const Recording& recording, double seconds) {
    const auto& frames = recording.frames;
    if (frames.empty()) return {};
    // Times before the start give the first frame's time, and so does NaN, as std::max returns its
    // first argument when the comparison fails.
    const double time = std::max(0.0, seconds);
    // Finds the first frame later than `time`, so a.time <= time < b.time below and the division
    // cannot be by zero. With frames at 0.0, 0.1 and 0.2, a time of 0.1 gives `a` at 0.1 and t of
    // 0.
    auto next = std::upper_bound(frames.begin(), frames.end(), time,
                                 [](double t, const TelemetryFrame& frame) { return t < frame.time; });
    if (next == frames.begin()) return frames.front();
    const TelemetryFrame& a = *(next - 1);
    if (next == frames.end()) return a;
    const TelemetryFrame& b = *next;

    const double t = (time - a.time) / (b.time - a.time);
    TelemetryFrame sample;
    sample.time = time;
    // The clock is taken from the earlier frame, not blended.
    sample.clock = a.clock;
    sample.ball = Between(a.ball, b.ball, t);
    sample.cars.reserve(a.cars.size());
    for (std::size_t car = 0; car < a.cars.size(); ++car) sample.cars.push_back(Between(a.cars[car], b.cars[car], t));
    return sample;
}

// [SECTION] Times and players

std::optional<double> ParseRecordingTime(std::string_view text) {
    // Takes plain seconds, which may pass 60 ("90" is 90), or minutes and seconds ("1:05.5" is
    // 65.5). "1:5" and "1:05:3" are refused.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        const std::optional<double> seconds = text::ParseDecimal(text);
        if (!seconds || *seconds < 0.0) return std::nullopt;
        return *seconds;
    }
    const std::string_view minutesText = text.substr(0, colon), secondsText = text.substr(colon + 1);
    const std::optional<unsigned> minutes = text::ParseWhole<unsigned>(minutesText);
    if (!minutes || *minutes > 1'000'000) return std::nullopt;
    // Two digits of seconds, below 60, and perhaps a fraction.
    if (secondsText.size() < 2 || !std::isdigit(static_cast<unsigned char>(secondsText[0])) ||
        !std::isdigit(static_cast<unsigned char>(secondsText[1])) ||
        (secondsText.size() > 2 && secondsText[2] != '.')) {
        return std::nullopt;
    }
    const std::optional<double> seconds = text::ParseDecimal(secondsText);
    if (!seconds || *seconds < 0.0 || *seconds >= 60.0) return std::nullopt;
    return *minutes * 60.0 + *seconds;
}

std::optional<double> WithinRecording(const Recording& recording, double seconds) {
    constexpr double kHair = 1e-6;  // s
    // The negated test refuses NaN. A time a hair past the end, as rounding may leave it, is
    // accepted and brought back to the end.
    if (!(seconds >= 0.0) || seconds > recording.Duration() + kHair) return std::nullopt;
    return std::min(seconds, recording.Duration());
}

std::string FormatRecordingTime(double seconds) {
    constexpr double kLongest = 1e9;  // s: far past any recording, and its minutes fit an int
    // Rounded to tenths before minutes are split off: 59.96 becomes 600 tenths and shows as
    // "1:00.0", where rounding the seconds last would give "0:60.0". NaN is shown as 0.
    const double tenths = std::round((std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kLongest)) * 10.0);
    const int minutes = host::SaturatingInt(tenths / 600.0);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%04.1f", minutes, (tenths - minutes * 600.0) / 10.0);
    return text;
}

std::optional<std::size_t> FindPlayer(const Recording& recording, std::string_view which) {
    // A whole number is always an index, even if some player has that number for a name; out of
    // range it finds nobody.
    if (const std::optional<std::size_t> index = text::ParseWhole<std::size_t>(which)) {
        if (*index < recording.players.size()) return index;
        return std::nullopt;
    }
    for (std::size_t player = 0; player < recording.players.size(); ++player) {
        // Players without a name are passed over, so an empty text does not find them. Of equal
        // names the first wins.
        if (!recording.players[player].name.empty() &&
            text::EqualsIgnoringCase(recording.players[player].name, which)) {
            return player;
        }
    }
    return std::nullopt;
}

std::optional<double> LivelyMoment(const Recording& recording, std::size_t player, double speed) {
    const auto& frames = recording.frames;
    if (player >= recording.players.size()) return std::nullopt;
    // The kick-off: the first frame where the car moves after standing still for kShortHold or longer.
    std::size_t kickoff = 0;
    std::size_t restStart = 0;
    for (std::size_t k = 1; k < frames.size(); ++k) {
        const BodyState &before = frames[k - 1].cars[player], &now = frames[k].cars[player];
        // Any move or break ends the rest that began at `restStart`. Only a move joined to a long
        // enough rest is the kick-off; otherwise the count starts again here. If none is found,
        // `kickoff` stays 0 and the whole recording is searched.
        if (!Joined(before, now) || !Same(before.location, now.location)) {
            if (Joined(before, now) && frames[k - 1].time - frames[restStart].time >= kShortHold) {
                kickoff = k;
                break;
            }
            restStart = k;
        }
    }
    for (std::size_t k = kickoff; k < frames.size(); ++k) {
        const BodyState& car = frames[k].cars[player];
        if (car.present && Speed(car.velocity) > speed) return frames[k].time;
    }
    return std::nullopt;
}

// [SECTION] Playback

Playback::Playback(Recording recording, std::size_t player) : recording_(std::move(recording)), player_(player) {
    // With no players at all, 0 is out of range too, which is why Apply checks the index again.
    if (player_ >= recording_.players.size()) player_ = 0;
    current_ = SampleAt(recording_, 0.0);
}

// Forgets the last car state, wheels and steer before applying, so the leap in time is not taken
// for motion. Zero elapsed seconds keep the wheels from turning.
void Playback::Seek(host::GameSession& session, double seconds, bool carWanted, bool ballWanted) {
    time_ = std::clamp(seconds, 0.0, recording_.Duration());
    previous_.reset();
    wheels_.Reset();
    steer_ = 0.0;
    for (host::Wheel& wheel : session.CarState().wheels) wheel = {};
    Apply(session, carWanted, ballWanted, 0.0);
}

void Playback::Step(host::GameSession& session, double seconds, bool carWanted, bool ballWanted) {
    // Applied again with no time passing, so that a change in which bodies are wanted still takes
    // effect.
    if (AtEnd()) {
        Apply(session, carWanted, ballWanted, 0.0);
        return;
    }
    time_ += seconds;
    // The chosen end is tested first, so reaching it stops playback instead of starting over.
    // Without it, the excess past the last frame is dropped: at a length of 10 s, 9.99 + 0.02 goes
    // on from 0, not from 0.01.
    if (end_ && time_ >= *end_) {
        time_ = *end_;
    } else if (time_ > recording_.Duration()) {
        // Round again from the first frame; the jump back is no motion of the car.
        Seek(session, 0.0, carWanted, ballWanted);
        return;
    }
    Apply(session, carWanted, ballWanted, seconds);
}

void Playback::Apply(host::GameSession& session, bool carWanted, bool ballWanted, double seconds) {
    current_ = SampleAt(recording_, time_);
    const BodyState recorded = player_ < current_.cars.size() ? current_.cars[player_] : BodyState{};
    session.SetCarPresent(carWanted && recorded.present);
    session.SetBallPresent(ballWanted && current_.ball.present);
    host::Actor& ball = session.BallState();
    if (current_.ball.present) {
        ball.location = current_.ball.location;
        ball.velocity = current_.ball.velocity;
    }
    host::Actor& car = session.CarState();
    if (!recorded.present) {
        // When the car comes back it may be anywhere, so its return must not be measured against
        // where it left.
        previous_.reset();
        return;
    }
    // The floor of 1 ms leaves some allowance when no time has passed, where a limit of 0 would
    // call any movement a break.
    if (previous_ && Distance(previous_->location, recorded.location) > kMaxCarJump * std::max(seconds, 1e-3)) {
        previous_.reset();  // across a break in the recording: no motion to derive
    }
    car.location = recorded.location;
    car.velocity = recorded.velocity;
    car.rotation = recorded.rotation;

    BodyMotion motion;
    motion.forwardSpeed = ForwardSpeed(recorded);
    motion.onGround = OnSurface(recorded.location);
    if (previous_ && seconds > 0.0) {
        const double yawRate = WrapAngle(static_cast<double>(recorded.rotation.Y) - previous_->rotation.Y) / seconds;
        // A car rolling without slip turns at speed * tan(steer) / wheel base; this solves that
        // for the steer. The signed speed flips the steer in reverse, and the threshold keeps the
        // divisor away from 0.
        const double wanted = std::fabs(motion.forwardSpeed) > kMinSteerSpeed
                                  ? std::atan(yawRate * kWheelBase / motion.forwardSpeed)
                                  : 0.0;
        // The steer moves towards the wanted angle by at most kSteerRate * seconds, so noise in
        // the yaw does not make the wheels flick.
        steer_ += std::clamp(wanted - steer_, -kSteerRate * seconds, kSteerRate * seconds);
        motion.forwardAccel =
            std::clamp((motion.forwardSpeed - ForwardSpeed(*previous_)) / seconds, -kMaxDerivedAccel, kMaxDerivedAccel);
        motion.lateralAccel = std::clamp(motion.forwardSpeed * yawRate, -kMaxDerivedAccel, kMaxDerivedAccel);
        const double fallBefore = -static_cast<double>(previous_->velocity.Z);
        if (motion.onGround && fallBefore > 0.0) {
            // The part of the falling speed the ground took. Falling at 500 before and 100 now
            // gives -100 + 500 = 400; a bounce up at 50 would give 550 and is held to 500.
            motion.verticalSpeedLost =
                std::clamp(static_cast<double>(recorded.velocity.Z) + fallBefore, 0.0, fallBefore);
        }
    }
    motion.steer = steer_;
    if (seconds > 0.0) wheels_.Step(motion, seconds, car.wheels);  // after a break the wheels stay at rest
    // Stored last, as everything derived above compares with the state from the call before.
    previous_ = recorded;
}

}  // namespace trendora::sim
