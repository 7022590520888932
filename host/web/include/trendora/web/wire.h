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

// {"frame":N,"calls":[call,...]}, each call a JSON array as --record writes it (trendora/host/frame_record.h):
// ["SetColor",r,g,b,a], ["SetPosition",x,y], ["DrawString",text(,xScale,yScale,shadow,wrap)],
// ["FillBox",w,h], ["DrawBox",w,h], ["DrawLine",x1,y1,x2,y2(,width)].
std::string FrameJson(std::uint64_t frame, const std::vector<host::CanvasCall>& calls);
// [[name,text,number],...] in registration order.
std::string CvarsJson(const std::vector<std::shared_ptr<host::CVarSlot>>& cvars);
// [{"file":..,"title":..,"widgets":[[code,field,...],...]},...]; a blank line is [-1].
std::string PagesJson(const std::vector<host::SettingsPage>& pages);
// {"skipped":N,"lines":[[kind,text],...]}, kind "log", "notice" or "input".
std::string LogJson(const std::vector<LogLine>& lines, std::uint64_t skipped);
// {"width":W,"height":H,"fps":F}
std::string HelloJson(int width, int height, int fps);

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
