// Text as the host shows it: one policy for bytes that are not UTF-8, wherever text leaves the host
// (pictures, recordings, the live view).
#pragma once

#include <string>
#include <string_view>

namespace trendora::support {

// The text with every ill-formed part replaced by U+FFFD: each maximal subpart of a sequence that
// cannot be completed (a lead byte and the continuation bytes that fit it) becomes one U+FFFD, and
// so does each byte that cannot start a sequence (Unicode's "substitution of maximal subparts", the
// rule nlohmann::json's replacing serializer follows too). Well-formed text comes back unchanged.
std::string ValidUtf8(std::string_view text);

}  // namespace trendora::support
