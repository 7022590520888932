#include "trendora/support/text.h"

namespace trendora::support {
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

}  // namespace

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
        int fitting = 1;  // bytes of the sequence that fit so far, the lead included
        while (fitting < length && at + static_cast<std::size_t>(fitting) < text.size()) {
            const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(fitting)]);
            const Range range = fitting == 1 ? SecondByte(lead) : Range{0x80, 0xBF};
            if (next < range.low || next > range.high) break;
            ++fitting;
        }
        if (fitting == length) {
            valid.append(text.substr(at, static_cast<std::size_t>(length)));
        } else {
            valid += kReplacement;  // the maximal subpart, replaced once
        }
        at += static_cast<std::size_t>(fitting);
    }
    return valid;
}

}  // namespace trendora::support
