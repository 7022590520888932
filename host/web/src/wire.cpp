#include "trendora/web/wire.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "trendora/host/frame_record.h"

namespace trendora::web {
namespace {

using json = nlohmann::ordered_json;

// One line of JSON; bad UTF-8 bytes become U+FFFD.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

bool ParsePort(std::string_view text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

bool IsHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

// [SECTION] What the page is sent

std::string FrameJson(std::uint64_t frame, const std::vector<host::CanvasCall>& calls) {
    return host::FrameRecordLine(frame, calls);
}

std::string CvarsJson(const std::vector<std::shared_ptr<host::CVarSlot>>& cvars) {
    json list = json::array();
    for (const auto& cvar : cvars) {
        if (cvar) list.push_back(json::array({cvar->Name(), cvar->Text(), cvar->Number()}));
    }
    return Dump(list);
}

std::string PagesJson(const std::vector<host::SettingsPage>& pages) {
    json list = json::array();
    for (const host::SettingsPage& page : pages) {
        json widgets = json::array();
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

// [SECTION] Addresses and requests

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    ListenAddress address;
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        address.host = "127.0.0.1";  // loopback unless an address is given
        if (!ParsePort(text, address.port)) return std::nullopt;
        return address;
    }
    std::string_view host = text.substr(0, colon);
    if (!ParsePort(text.substr(colon + 1), address.port)) return std::nullopt;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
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

std::string CheckListenAddress(const std::string& text) {
    return ParseListenAddress(text) ? std::string() : "expected [ADDR:]PORT (port 0 to 65535), got \"" + text + "\"";
}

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

std::string UrlHost(std::string_view host) {
    if (host == "0.0.0.0") return "127.0.0.1";
    if (host == "::") return "[::1]";
    if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]";
    return std::string(host);
}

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
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(random()));
        token += word;
    }
    return token;
}

}  // namespace trendora::web
