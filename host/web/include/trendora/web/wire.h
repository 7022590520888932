// The live view's wire format and address rules: pure functions from host state to the JSON that
// the page reads, and the checks that decide which requests the server takes.
// - Every JSON text is one line (no raw line breaks), so it fits one Server-Sent Events data field.
// - Text that is not UTF-8 has its bad bytes replaced by U+FFFD; NaN and infinities are null.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trendora/host/canvas.h"
#include "trendora/host/cvars.h"
#include "trendora/host/settings_pages.h"
#include "trendora/web/board.h"

namespace trendora::web {

// [SECTION] What the page is sent

// The frame format's flag bits and units, named once: the page's wire_codes.js is written from these
// (and from the op, widget and scene kind definitions) at build time by wire_codes.cpp.
inline constexpr unsigned kTextShadow = 1;  // styled text: the flags byte
inline constexpr unsigned kTextWrap = 2;
inline constexpr unsigned kSceneFill = 1;  // a scene primitive: the flags byte
inline constexpr unsigned kSceneFillTo = 2;
inline constexpr unsigned kSceneStroke = 4;
inline constexpr unsigned kSceneCentred = 8;
inline constexpr float kSceneUnits = 16;  // scene pixels travel in sixteenths
inline constexpr int kWireOpCount = static_cast<int>(host::CanvasCall::Op::DrawLineWidth) + 1;

// Whether a call carries text (a byte count and the bytes), and a flags byte after it.
constexpr bool CarriesText(host::CanvasCall::Op op) {
    return op == host::CanvasCall::Op::DrawString || op == host::CanvasCall::Op::DrawStringStyled;
}
constexpr bool CarriesStyle(host::CanvasCall::Op op) { return op == host::CanvasCall::Op::DrawStringStyled; }

// A frame as the page reads it: compact binary, and only what changed since the frame the same
// page got before (`previous`; null for the first). Little-endian; "varint" is LEB128.
//   varint frame number, varint call count, then runs until every call is placed:
//   varint kept (calls equal to `previous`'s at the same places), varint fresh, `fresh` calls.
// A call is its op (CanvasCall::Op as a byte), its numbers (SetColor 4, SetPosition 2, DrawString
// 0, DrawStringStyled 2, FillBox 2, DrawBox 2, DrawLine 4, DrawLineWidth 5), then for text a varint
// byte count, the UTF-8 bytes and for styled text a flags byte (1 shadow, 2 wrap). A number that is
// a whole number within ±2^31 is the varint 2 * zigzag(n); any other is the varint 1 and the
// float's 4 bytes; pixels (CanvasCall::px) are always whole. Then the scene under the calls (wire.cpp tells its form),
// or a word that it is the one before, and the session's JSON likewise (varint 0: the one before; else its size + 1,
// it). Empty when the frame draws exactly what `previous` drew: nothing is sent then.
std::string EncodeFrame(const Frame* previous, const Frame& frame);
// The reverse; nullopt for bytes that do not read as a frame on top of `previous`.
std::optional<Frame> DecodeFrame(std::string_view bytes, const Frame* previous);
// The event stream's text for encoded bytes: base64 of their zlib (deflate) form.
std::string FrameEventData(std::string_view encoded);
// Base64 (RFC 4648, padded) of bytes.
std::string Base64(std::string_view bytes);

// The timeline's state: {"mode":..,"time":s,"clock":s|null,"paused":b,"duration":s,"speed":x},
// times to the hundredth of a second.
std::string SessionJson(const std::string& mode, double time, std::optional<double> clock, bool paused, double duration,
                        double speed);
// [[name,text,number],...] in registration order.
std::string CvarsJson(const std::vector<std::shared_ptr<host::CVarSlot>>& cvars);
// [{"file":..,"title":..,"widgets":[[code,field,...],...]},...]; a blank line is [-1].
std::string PagesJson(const std::vector<host::SettingsPage>& pages);
// {"skipped":N,"lines":[[kind,text],...]}, kind "log", "notice" or "input".
std::string LogJson(const std::vector<LogLine>& lines, std::uint64_t skipped);
// {"width":W,"height":H,"fps":F}
std::string HelloJson(int width, int height, int fps);
// The answer to Tab: {"line":..,"candidates":[..]}. `line` is `typed` (the text before the
// cursor) with its last word completed as the terminal completes it: the one candidate and a
// space, or the candidates' common start when it is at least as long as the word typed.
std::string CompletionJson(std::string_view typed, const std::vector<std::string>& candidates);

// [SECTION] Addresses and requests

struct ListenAddress {
    std::string host;  // as given, without brackets ("127.0.0.1", "::1", "localhost")
    int port = 0;      // 0: any free port

    bool operator==(const ListenAddress&) const = default;
};

// "PORT" (on 127.0.0.1), "HOST:PORT" or "[IPv6]:PORT"; port 0 to 65535. nullopt for anything else.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);
// Text for CLI11's check: empty when the address reads, else what is wrong.
std::string CheckListenAddress(const std::string& text);

// "localhost", 127.0.0.0/8, ::1 and IPv4-mapped 127.x.
bool IsLoopbackAddress(std::string_view host);
// The host as it goes into a URL: IPv6 in brackets; a wildcard address becomes its loopback.
std::string UrlHost(std::string_view host);

// The host name of a Host header value ("127.0.0.1:8080" -> "127.0.0.1", "[::1]:80" -> "::1").
std::string HostHeaderName(std::string_view hostHeader);
// A request's Origin is the server's own when it is "http://" followed by the Host it asked for.
bool SameOrigin(std::string_view origin, std::string_view hostHeader);
// Compares in time that does not depend on where the texts differ.
bool TokenMatches(std::string_view given, std::string_view token);

// 128 random bits from std::random_device, as 32 lower-case hex digits.
std::string NewToken();

}  // namespace trendora::web
