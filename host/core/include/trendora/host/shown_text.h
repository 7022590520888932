// Text as the host shows it: one policy for bytes that are not UTF-8, wherever text leaves the host
// (pictures, recordings, the live view), and one way to quote outside input in a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trendora::host {

// The text with every ill-formed part replaced by U+FFFD: each maximal subpart of a sequence that
// cannot be completed (a lead byte and the continuation bytes that fit it) becomes one U+FFFD, and
// so does each byte that cannot start a sequence (Unicode's "substitution of maximal subparts", the
// rule nlohmann::json's replacing serializer follows too). Well-formed text comes back unchanged.
std::string ValidUtf8(std::string_view text);

// Bytes of outside input a message quotes at most: with the message around it, about a line.
inline constexpr std::size_t kQuotedBytes = 60;

// Outside input (a field of a file, a word typed, a name a plug-in gave) as a message quotes it:
// in double quotes, with `"` and `\` escaped, \n, \r and \t as such, every other control character
// (C0, DEL, C1) and every byte that is not well-formed UTF-8 as \xNN, so no input reaches the
// terminal as an escape sequence. Past `shown` bytes of the input it is cut, never inside a
// character, with "..." and its whole length after it: "abc..." (100000 bytes).
std::string Quoted(std::string_view text, std::size_t shown = kQuotedBytes);
// The same without the quotes, for input a message shows bare ("Unknown command: NAME"): control
// characters escaped as in Quoted, `"` and `\` as they are, cut the same way: abc... (100000 bytes).
std::string Escaped(std::string_view text, std::size_t shown = kQuotedBytes);

}  // namespace trendora::host
