/*
 * Turns canvas frames, settings and console state into the bytes and JSON the page is sent, and
 * holds the address and token checks for requests. EncodeFrame compares a frame with the one
 * before and writes just the changes through the Put functions; FrameEventData then packs those
 * bytes as text. DecodeFrame takes the bytes as they were before packing and reads them through
 * Reader, given the same previous frame. The Put functions and Reader mirror each other field by
 * field, so a change of order or width on one side must be made on the other. No state is kept
 * between calls.
 */
#include "trendora/web/wire.h"

#include <arpa/inet.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "trendora/host/console.h"
#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::web {
namespace {

using json = nlohmann::ordered_json;

// One line of JSON; bad UTF-8 bytes become U+FFFD.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The length test allows five characters, enough for 65535, so "000080" is refused although its
// value would fit. Port 0 passes. On failure the caller's port is left as it was.
bool ParsePort(std::string_view word, int& port) {
    const std::optional<int> number = word.size() <= 5 ? text::ParseWhole<int>(word) : std::nullopt;
    if (!number || *number < 0 || *number > 65535) return false;
    port = *number;
    return true;
}

// Plain ASCII ranges, so the locale has no say. A colon is not accepted, which is how
// ParseListenAddress refuses an IPv6 address written without brackets.
bool IsHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

// [SECTION] What the page is sent

namespace {

using Op = host::CanvasCall::Op;

using Kind = support::ScenePrimitive::Kind;

// Seven bits go into each byte, lowest first, and the high bit says that another byte follows: 300
// becomes AC 02. Small values take one byte, the largest 64-bit value ten.
void PutVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

// A whole number as the varint 2 * zigzag(n).
void PutWhole(std::string& out, std::int64_t whole) {
    // Zigzag puts the sign in the lowest bit, so small negative numbers stay short: -3 becomes 5
    // and 3 becomes 6. The further shift in the next line makes the tag even, here 10 and 12,
    // which leaves odd tags free for PutNumber's raw form.
    const auto zigzag = (static_cast<std::uint64_t>(whole) << 1) ^ static_cast<std::uint64_t>(whole >> 63);
    PutVarint(out, zigzag << 1);
}

// Whole values within 2^31 of zero go as a short even varint, anything else as the tag 1 and the
// float's four bytes, lowest first. So 3 is the single byte 0C, and 0.5 is 01 00 00 00 3F.
void PutNumber(std::string& out, float value) {
    constexpr float kLimit = 2147483648.0f;  // 2^31
    // The finite and range tests come before the conversion to an integer, which is undefined for
    // a value that does not fit. Negative zero takes the raw form because an integer would lose
    // its sign.
    if (std::isfinite(value) && value >= -kLimit && value <= kLimit && std::trunc(value) == value &&
        !(value == 0 && std::signbit(value))) {
        PutWhole(out, static_cast<std::int64_t>(value));
        return;
    }
    PutVarint(out, 1);
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// The op byte alone decides what follows: how many numbers, which of them are pixels, and whether
// text and a style byte come after. Nothing else in the bytes describes the layout, so the reader
// must ask the same questions of the op.
void PutCall(std::string& out, const host::CanvasCall& call) {
    out += static_cast<char>(call.op);
    for (int i = 0; i < host::NumberCount(call.op); ++i) {
        if (host::IsPixel(call.op, i)) {
            PutWhole(out, call.px[i]);
        } else {
            PutNumber(out, call.f[i]);
        }
    }
    if (CarriesText(call.op)) {
        PutVarint(out, call.text.size());
        out += call.text;
    }
    if (CarriesStyle(call.op)) out += static_cast<char>((call.shadow ? kTextShadow : 0) | (call.wrap ? kTextWrap : 0));
}

// Reads what the Put functions wrote; every read fails once the bytes run out or do not fit.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // Fails when the bytes end in the middle of a value, or when the tenth byte still asks for
    // another. The position has then already moved and value may be partly filled, so a caller
    // gives up after a failure.
    bool Varint(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= bytes_.size()) return false;
            const auto byte = static_cast<unsigned char>(bytes_[at_++]);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }
    bool Number(float& value) {
        std::uint64_t tag = 0;
        if (!Varint(tag)) return false;
        if (tag == 1) {
            // The position never passes the end, so this subtraction cannot wrap.
            if (bytes_.size() - at_ < 4) return false;
            std::uint32_t bits = 0;
            for (int i = 0; i < 4; ++i)
                bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at_++])) << (8 * i);
            value = std::bit_cast<float>(bits);
            return true;
        }
        // Tag 1 is the one odd tag in use. The bound of 2^34 lies above the largest tag PutNumber
        // makes, 2^33 for the value 2^31, and keeps huge integers out.
        if ((tag & 1) != 0 || tag > (std::uint64_t{1} << 34)) return false;
        const std::uint64_t zigzag = tag >> 1;
        // Undoes the zigzag: 5 gives 2 with all bits flipped, which is -3, and 6 gives 3
        // unchanged.
        const std::int64_t whole = static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
        value = static_cast<float>(whole);
        return true;
    }
    // A pixel: a whole number within the int range.
    bool Pixel(std::int32_t& value) {
        // Pixels have no raw form, so an odd tag is refused here even where Number would take it.
        // The tag bound still lets through values beyond 32 bits, hence the range test before
        // narrowing.
        std::uint64_t tag = 0;
        if (!Varint(tag) || (tag & 1) != 0 || tag > (std::uint64_t{1} << 34)) return false;
        const std::uint64_t zigzag = tag >> 1;
        const std::int64_t whole = static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
        if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        value = static_cast<std::int32_t>(whole);
        return true;
    }
    bool Call(host::CanvasCall& call) {
        if (at_ >= bytes_.size()) return false;
        const auto op = static_cast<unsigned char>(bytes_[at_++]);
        // Checked before the cast, since NumberCount and the other lookups below are asked about
        // this op.
        if (op >= kWireOpCount) return false;
        // Clears what an earlier use left, so the fields this op does not carry hold their
        // defaults.
        call = {};
        call.op = static_cast<Op>(op);
        for (int i = 0; i < host::NumberCount(call.op); ++i) {
            if (!(host::IsPixel(call.op, i) ? Pixel(call.px[i]) : Number(call.f[i]))) return false;
        }
        if (CarriesText(call.op)) {
            std::uint64_t size = 0;
            // The size is compared with the bytes left instead of being added to the position,
            // because a huge size could wrap the sum and pass.
            if (!Varint(size) || size > bytes_.size() - at_) return false;
            call.text.assign(bytes_.substr(at_, size));
            at_ += size;
        }
        if (CarriesStyle(call.op)) {
            if (at_ >= bytes_.size()) return false;
            const auto flags = static_cast<unsigned char>(bytes_[at_++]);
            call.shadow = (flags & kTextShadow) != 0;
            call.wrap = (flags & kTextWrap) != 0;
        }
        return true;
    }
    bool Byte(std::uint8_t& value) {
        if (at_ >= bytes_.size()) return false;
        value = static_cast<std::uint8_t>(bytes_[at_++]);
        return true;
    }
    bool SceneNumber(float& value) {
        if (!Number(value)) return false;
        value /= kSceneUnits;
        return true;
    }
    bool Primitive(support::ScenePrimitive& p) {
        std::uint8_t kind = 0;
        std::uint64_t count = 0;
        // Text is taken as the highest kind, so a kind added after it is refused until this bound
        // moves. Each point needs at least two bytes, so a count above the bytes left cannot be
        // true and is refused before the resize allocates for it.
        if (!Byte(kind) || kind > static_cast<std::uint8_t>(Kind::Text) || !Varint(count) || count > Left())
            return false;
        p.kind = static_cast<Kind>(kind);
        p.points.resize(count);
        for (support::ScenePixel& point : p.points) {
            if (!SceneNumber(point.x) || !SceneNumber(point.y)) return false;
        }
        std::uint8_t flags = 0;
        if (!SceneNumber(p.radius) || !Byte(flags)) return false;
        // The colours come in the order PutPrimitive writes them: fill, fillTo, stroke. A colour
        // whose bit is clear takes no bytes and its member is left alone, which relies on the
        // caller passing a fresh primitive.
        for (const auto& [bit, color] :
             {std::pair{kSceneFill, &p.fill}, std::pair{kSceneFillTo, &p.fillTo}, std::pair{kSceneStroke, &p.stroke}}) {
            if ((flags & bit) == 0) continue;
            support::SceneColor c;
            if (!Byte(c.r) || !Byte(c.g) || !Byte(c.b) || !Byte(c.a)) return false;
            *color = c;
        }
        p.centred = (flags & kSceneCentred) != 0;
        std::uint64_t size = 0;
        if (!SceneNumber(p.strokeWidth) || !SceneNumber(p.fontSize) || !Varint(size) || size > Left()) return false;
        p.text.assign(bytes_.substr(at_, size));
        at_ += size;
        return true;
    }
    bool Text(std::string& text, std::uint64_t size) {
        if (size > Left()) return false;
        text.assign(bytes_.substr(at_, size));
        at_ += size;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }
    std::size_t Left() const { return bytes_.size() - at_; }

private:
    // A view, not a copy: the bytes must outlive the reader.
    std::string_view bytes_;
    // The next byte to read. Each advance is checked against the size first, so it stays between 0
    // and the size, and Left relies on that.
    std::size_t at_ = 0;
};

// Compares member by member, so a member added to the primitive must be added here too, or a
// change in it alone would not cause the scene to be sent.
bool SamePrimitive(const support::ScenePrimitive& a, const support::ScenePrimitive& b) {
    return a.kind == b.kind && a.points == b.points && a.radius == b.radius && a.fill == b.fill &&
           a.fillTo == b.fillTo && a.stroke == b.stroke && a.strokeWidth == b.strokeWidth && a.text == b.text &&
           a.fontSize == b.fontSize && a.centred == b.centred;
}

// Order counts, and pictures of different lengths differ. The comparison uses the unrounded
// numbers, so a move too small to change the rounded value still sends the scene again.
bool SamePicture(const support::ScenePicture& a, const support::ScenePicture& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SamePrimitive);
}

// Rounding to whole units lets PutNumber use its short form. With sixteenths, 1.3 becomes 20.8, is
// sent as 21 and read back as 1.3125.
void PutSceneNumber(std::string& out, float value) { PutNumber(out, std::round(value * kSceneUnits)); }

void PutColor(std::string& out, const support::SceneColor& c) {
    for (const std::uint8_t channel : {c.r, c.g, c.b, c.a}) out += static_cast<char>(channel);
}

void PutPrimitive(std::string& out, const support::ScenePrimitive& p) {
    out += static_cast<char>(p.kind);
    PutVarint(out, p.points.size());
    for (const support::ScenePixel& point : p.points) {
        PutSceneNumber(out, point.x);
        PutSceneNumber(out, point.y);
    }
    PutSceneNumber(out, p.radius);
    // The flags must come before the colours: they tell the reader which of the colours follow.
    out += static_cast<char>((p.fill ? kSceneFill : 0) | (p.fillTo ? kSceneFillTo : 0) | (p.stroke ? kSceneStroke : 0) |
                             (p.centred ? kSceneCentred : 0));
    for (const auto* color : {&p.fill, &p.fillTo, &p.stroke}) {
        if (*color) PutColor(out, **color);
    }
    PutSceneNumber(out, p.strokeWidth);
    PutSceneNumber(out, p.fontSize);
    PutVarint(out, p.text.size());
    out += p.text;
}

}  // namespace

// An empty result means that nothing but perhaps the frame number has changed. It cannot be
// mistaken for a frame, as an encoded one holds at least its number. Without a previous frame
// everything is sent.
std::string EncodeFrame(const Frame* previous, const Frame& frame) {
    const std::vector<host::CanvasCall>& calls = frame.calls;
    static const std::vector<host::CanvasCall> kNone;
    const std::vector<host::CanvasCall>& before = previous ? previous->calls : kNone;
    const bool sceneKept = previous && SamePicture(previous->scene, frame.scene);
    const bool sessionKept = previous && previous->session == frame.session;
    if (previous && before == calls && sceneKept && sessionKept) return {};
    std::string out;
    PutVarint(out, frame.number);
    PutVarint(out, calls.size());
    std::size_t at = 0;
    // Calls are compared by position, so one inserted at the front makes the later ones count as
    // changed unless they happen to equal their new counterparts.
    const auto same = [&](std::size_t i) { return i < before.size() && before[i] == calls[i]; };
    // Writes pairs of run lengths, kept then fresh, with the fresh calls after each pair. From A B
    // C to A X C D this gives 1, 1, X and then 1, 1, D. Each pass covers at least one call, so the
    // loop ends. Calls dropped from the end need no mark, since the total count was sent first.
    while (at < calls.size()) {
        std::size_t kept = 0;
        while (at + kept < calls.size() && same(at + kept)) ++kept;
        std::size_t fresh = 0;
        while (at + kept + fresh < calls.size() && !same(at + kept + fresh)) ++fresh;
        PutVarint(out, kept);
        PutVarint(out, fresh);
        for (std::size_t i = at + kept; i < at + kept + fresh; ++i) PutCall(out, calls[i]);
        at += kept + fresh;
    }
    // Then the scene: the varint 0 when it is the one before, else 1, the primitive count and each
    // primitive: kind byte, varint point count, the points (x, y), radius, a flags byte (1 fill,
    // 2 fillTo, 4 stroke, 8 centred), the colours present (RGBA bytes), stroke width, font size,
    // varint text byte count and the text. Scene numbers are in sixteenths of a pixel.
    if (sceneKept) {
        PutVarint(out, 0);
    } else {
        PutVarint(out, 1);
        PutVarint(out, frame.scene.size());
        for (const support::ScenePrimitive& primitive : frame.scene) PutPrimitive(out, primitive);
    }
    // The length is sent plus one, so that 0 can mean "as before" while an empty session is still
    // sent, as 1.
    PutVarint(out, sessionKept ? 0 : frame.session.size() + 1);
    if (!sessionKept) out += frame.session;
    return out;
}

// previous must be the frame the encoder compared with: kept calls are copied from it by index,
// and the bytes do not say which frame that was. Any failed check gives nullopt, never a half-read
// frame.
std::optional<Frame> DecodeFrame(std::string_view bytes, const Frame* previous) {
    Reader reader(bytes);
    Frame frame;
    std::uint64_t count = 0;
    // Every call takes at least a byte: a count beyond the bytes left is refused before reserving.
    if (!reader.Varint(frame.number) || !reader.Varint(count)) return std::nullopt;
    const std::size_t known = previous ? previous->calls.size() : 0;
    // Kept calls take no bytes of their own, so the previous frame's count is added. A frame that
    // keeps all of 500 calls needs just a few bytes for its runs.
    if (count > reader.Left() + known) return std::nullopt;
    frame.calls.reserve(count);
    while (frame.calls.size() < count) {
        std::uint64_t kept = 0;
        std::uint64_t fresh = 0;
        if (!reader.Varint(kept) || !reader.Varint(fresh)) return std::nullopt;
        const std::size_t at = frame.calls.size();
        // The order matters: once kept is known to fit, the subtraction for fresh cannot wrap.
        // Holding at + kept within known also means that previous is not null whenever a call is
        // copied. A pair of zeros would make no progress and loop until the bytes ran out.
        if (kept > count - at || fresh > count - at - kept || at + kept > known || (kept == 0 && fresh == 0))
            return std::nullopt;
        for (std::size_t i = at; i < at + kept; ++i) frame.calls.push_back(previous->calls[i]);
        for (std::uint64_t i = 0; i < fresh; ++i) {
            host::CanvasCall call;
            if (!reader.Call(call)) return std::nullopt;
            frame.calls.push_back(std::move(call));
        }
    }
    std::uint64_t sceneSent = 0;
    if (!reader.Varint(sceneSent) || sceneSent > 1) return std::nullopt;
    if (sceneSent == 0) {
        if (previous) frame.scene = previous->scene;
    } else {
        std::uint64_t primitives = 0;
        // A primitive takes more than one byte, so this bounds the resize by the size of the
        // input.
        if (!reader.Varint(primitives) || primitives > reader.Left()) return std::nullopt;
        frame.scene.resize(primitives);
        for (support::ScenePrimitive& primitive : frame.scene) {
            if (!reader.Primitive(primitive)) return std::nullopt;
        }
    }
    std::uint64_t session = 0;
    if (!reader.Varint(session) || (session > 0 && session - 1 > reader.Left())) return std::nullopt;
    if (session == 0) {
        if (previous) frame.session = previous->session;
    } else if (!reader.Text(frame.session, session - 1)) {
        return std::nullopt;
    }
    // Leftover bytes mean that the two sides disagree about the layout, so the whole frame is
    // refused.
    if (!reader.AtEnd()) return std::nullopt;
    return frame;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Goes through unsigned char because a byte from 0x80 up could otherwise turn negative and
    // spill ones over the rest of the group.
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(group >> shift) & 0x3F];
    }
    // One or two bytes remain. The missing ones count as zero and "=" fills the last group to four
    // digits: "Ma" gives "TWE=" and "M" gives "TQ==".
    if (const std::size_t left = bytes.size() - i; left > 0) {
        const std::uint32_t group = (byte(i) << 16) | (left == 2 ? byte(i + 1) << 8 : 0);
        out += kDigits[(group >> 18) & 0x3F];
        out += kDigits[(group >> 12) & 0x3F];
        out += left == 2 ? kDigits[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

// Deflates in zlib's format, then writes Base64, whose text has no line breaks. An empty result
// means that compression failed, since even empty input packs to a few bytes.
std::string FrameEventData(std::string_view encoded) {
    // The bound is the worst case, so the buffer is large enough for any input. compress2 replaces
    // size with the length it really used, and the resize below cuts the rest.
    uLongf size = compressBound(static_cast<uLong>(encoded.size()));
    std::string packed(size, '\0');
    // Level 1: most of what deflate gains on these bytes, for little of a server thread's time.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(encoded.data()),
                  static_cast<uLong>(encoded.size()), 1) != Z_OK) {
        return {};
    }
    packed.resize(size);
    return Base64(packed);
}

std::string SessionJson(const std::string& mode, double time, std::optional<double> clock, bool paused, double duration,
                        double speed) {
    // Two decimals keep the text short: 1.237 becomes 1.24. Infinity and NaN have no JSON form and
    // become 0 here.
    const auto hundredths = [](double seconds) {
        return std::isfinite(seconds) ? std::round(seconds * 100) / 100 : 0.0;
    };
    return Dump({{"mode", mode},
                 {"time", hundredths(time)},
                 {"clock", clock ? json(hundredths(*clock)) : json(nullptr)},
                 {"paused", paused},
                 {"duration", hundredths(duration)},
                 {"speed", speed}});
}

std::string CvarsJson(const std::vector<std::shared_ptr<host::CVarSlot>>& cvars) {
    json list = json::array();
    for (const auto& cvar : cvars) {
        // Null slots are skipped, so a row's index need not match the slot's. The row is read by
        // position: name, text, number.
        if (cvar) list.push_back(json::array({cvar->Name(), cvar->Text(), cvar->Number()}));
    }
    return Dump(list);
}

std::string PagesJson(const std::vector<host::SettingsPage>& pages) {
    json list = json::array();
    for (const host::SettingsPage& page : pages) {
        json widgets = json::array();
        // Each widget is one flat array, its code first and then its fields as strings, so the
        // code tells how to read the rest.
        for (const host::Widget& widget : page.widgets) {
            json entry = json::array({widget.code});
            for (const std::string& field : widget.fields) entry.push_back(field);
            widgets.push_back(std::move(entry));
        }
        list.push_back({{"file", page.file}, {"title", page.title}, {"widgets", std::move(widgets)}});
    }
    return Dump(list);
}

std::string LogJson(const std::vector<LogLine>& lines, std::uint64_t skipped) {
    json list = json::array();
    for (const LogLine& line : lines) list.push_back(json::array({LineKindName(line.kind), line.text}));
    return Dump({{"skipped", skipped}, {"lines", std::move(list)}});
}

std::string HelloJson(int width, int height, int fps) {
    return Dump({{"width", width}, {"height", height}, {"fps", fps}});
}

// Replaces the last word of the typed line and keeps what stands before it. A single candidate is
// filled in with a space after it; several give their common beginning; none leaves the line as
// typed.
std::string CompletionJson(std::string_view typed, const std::vector<std::string>& candidates) {
    const std::size_t start = host::ScanCommandLine(typed).wordStart;
    const std::string_view word = typed.substr(start);  // as typed, its opening quote included
    std::string replacement(word);
    if (candidates.size() == 1) {
        replacement = candidates.front() + " ";
    } else if (!candidates.empty()) {
        std::string_view common = candidates.front();
        for (const std::string& candidate : candidates) {
            // Shortens the common part by each candidate in turn: fog_near and fog_far leave
            // "fog_". The form with both ends also stops at the end of a shorter candidate. Case
            // counts, so Fog and fog share nothing, and the length test below then keeps the typed
            // word.
            const auto [end, unused] = std::mismatch(common.begin(), common.end(), candidate.begin(), candidate.end());
            common = common.substr(0, static_cast<std::size_t>(end - common.begin()));
        }
        if (common.size() >= word.size()) replacement = common;  // the names' own case
    }
    return Dump({{"line", std::string(typed.substr(0, start)) + replacement}, {"candidates", candidates}});
}

// [SECTION] Addresses and requests

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    ListenAddress address;
    // The last colon splits off the port, since an IPv6 address has colons of its own:
    // "[::1]:8080" gives the host "::1" and port 8080.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        address.host = "127.0.0.1";  // loopback unless an address is given
        if (!ParsePort(text, address.port)) return std::nullopt;
        return address;
    }
    std::string_view host = text.substr(0, colon);
    if (!ParsePort(text.substr(colon + 1), address.port)) return std::nullopt;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        // The brackets are dropped from the stored host, and UrlHost puts them back for a link.
        // Empty brackets fail in inet_pton.
        host = host.substr(1, host.size() - 2);
        in6_addr parsed{};
        if (inet_pton(AF_INET6, std::string(host).c_str(), &parsed) != 1) return std::nullopt;
    } else {
        if (host.empty()) return std::nullopt;
        for (const char c : host) {
            if (!IsHostNameCharacter(c)) return std::nullopt;
        }
    }
    address.host = std::string(host);
    return address;
}

// An empty string means that the address is good; otherwise it is the message to show.
std::string CheckListenAddress(const std::string& text) {
    return ParseListenAddress(text) ? std::string()
                                    : "expected [ADDR:]PORT (port 0 to 65535), got " + host::Quoted(text);
}

// Names other than "localhost" are not looked up and count as not loopback.
bool IsLoopbackAddress(std::string_view host) {
    if (host == "localhost") return true;
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

// The wildcard addresses mean "listen on every interface" and name no host to open, so a link gets
// the loopback address of the same family. Other IPv6 addresses get the brackets a URL needs.
std::string UrlHost(std::string_view host) {
    if (host == "0.0.0.0") return "127.0.0.1";
    if (host == "::") return "[::1]";
    if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]";
    return std::string(host);
}

// Drops the port and any brackets: "localhost:8080" gives "localhost" and "[::1]:8080" gives
// "::1". Without a closing bracket, all that follows the opening one is returned.
std::string HostHeaderName(std::string_view hostHeader) {
    if (!hostHeader.empty() && hostHeader.front() == '[') {
        const std::size_t close = hostHeader.find(']');
        return std::string(close == std::string_view::npos ? hostHeader.substr(1) : hostHeader.substr(1, close - 1));
    }
    return std::string(hostHeader.substr(0, hostHeader.find(':')));
}

bool SameOrigin(std::string_view origin, std::string_view hostHeader) {
    constexpr std::string_view kScheme = "http://";
    return !hostHeader.empty() && origin.size() == kScheme.size() + hostHeader.size() && origin.starts_with(kScheme) &&
           origin.substr(kScheme.size()) == hostHeader;
}

// Gathers the differences over the whole token instead of stopping at the first, so the number of
// steps does not tell how much of a guess was right. An empty token matches nothing, not even an
// empty guess.
bool TokenMatches(std::string_view given, std::string_view token) {
    unsigned char difference = given.size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char g = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(g ^ token[i]);
    }
    return !token.empty() && difference == 0;
}

std::string NewToken() {
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char word[9];
        // The zero padding keeps each draw at eight hex digits, 32 in all; the ninth char of the
        // buffer holds the terminating zero.
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(random()));
        token += word;
    }
    return token;
}

}  // namespace trendora::web
