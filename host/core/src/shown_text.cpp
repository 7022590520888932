#include "trendora/host/shown_text.h"

namespace trendora::host {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The bytes a well-formed sequence's continuation byte at `position` (1, 2, 3) may hold after
// that lead byte; an empty range past the sequence's end.
struct Range {
    unsigned char low;
    unsigned char high;
};

int SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;  // a continuation byte, C0, C1 or F5 to FF: never a lead
}

Range SecondByte(unsigned char lead) {
    switch (lead) {
        case 0xE0:
            return {0xA0, 0xBF};  // no overlong three-byte forms
        case 0xED:
            return {0x80, 0x9F};  // no surrogates
        case 0xF0:
            return {0x90, 0xBF};  // no overlong four-byte forms
        case 0xF4:
            return {0x80, 0x8F};  // nothing beyond U+10FFFF
        default:
            return {0x80, 0xBF};
    }
}

// How many bytes from `at` fit the sequence its lead byte starts (the lead included): the
// sequence's whole length when it is well formed.
int FittingBytes(std::string_view text, std::size_t at, int length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    int fitting = 1;
    while (fitting < length && at + static_cast<std::size_t>(fitting) < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(fitting)]);
        const Range range = fitting == 1 ? SecondByte(lead) : Range{0x80, 0xBF};
        if (next < range.low || next > range.high) break;
        ++fitting;
    }
    return fitting;
}

void AppendHexByte(std::string& out, unsigned char byte) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

// The input as Quoted and Escaped show it; `quoted`: in double quotes, with `"` and `\` escaped.
std::string Shown(std::string_view text, std::size_t shown, bool quoted) {
    std::string out = quoted ? "\"" : "";
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        const auto lead = static_cast<unsigned char>(c);
        const int length = SequenceLength(lead);
        const bool whole = length > 0 && FittingBytes(text, at, length) == length;
        const std::size_t taken = whole ? static_cast<std::size_t>(length) : 1;
        if (at + taken > shown) break;
        if (quoted && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (lead < 0x20 || lead == 0x7F || !whole) {
            AppendHexByte(out, lead);
        } else if (lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {  // C1: U+0080 to U+009F
            AppendHexByte(out, lead);
            AppendHexByte(out, static_cast<unsigned char>(text[at + 1]));
        } else {
            out.append(text.substr(at, taken));
        }
        at += taken;
    }
    if (at == text.size()) return quoted ? out + '"' : out;
    return out + (quoted ? "...\"" : "...") + " (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

std::string Quoted(std::string_view text, std::size_t shown) { return Shown(text, shown, true); }

std::string Escaped(std::string_view text, std::size_t shown) { return Shown(text, shown, false); }

std::string ValidUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const int length = SequenceLength(lead);
        if (length == 0) {
            valid += kReplacement;
            ++at;
            continue;
        }
        const int fitting = FittingBytes(text, at, length);
        if (fitting == length) {
            valid.append(text.substr(at, static_cast<std::size_t>(length)));
        } else {
            valid += kReplacement;  // the maximal subpart, replaced once
        }
        at += static_cast<std::size_t>(fitting);
    }
    return valid;
}

}  // namespace trendora::host
