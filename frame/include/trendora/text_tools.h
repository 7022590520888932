/// @file
/// Plain text as the plug-ins and the host read it: white space trimmed, text split into parts and
/// lines, ASCII letter case, and numbers read from words. Header only: every plug-in and every part
/// of the host may use it. Bytes other than ASCII letters are compared as they are.
#pragma once

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

/// Plain-text helpers: trimming, parts and lines, letter case, numbers.
namespace trendora::text {

// [SECTION] White space, parts and lines

/// What Trim takes away: space, tab, CR and LF.
inline constexpr std::string_view kWhiteSpace = " \t\r\n";

/// The text without spaces, tabs, CRs and LFs at either end.
inline std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

/// Calls `visit` with each part between separators, in order, each one kept, empty ones too:
/// "a||b" gives "a", "", "b", and the empty text one empty part. Each part is a
/// `std::string_view` into `text`. Allocates nothing.
template <typename Visit>
void ForEachPart(std::string_view text, char separator, Visit&& visit) {
    while (true) {
        const std::size_t end = text.find(separator);
        visit(text.substr(0, end));
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

/// The parts as ForEachPart gives them. `parts` is cleared first (a caller splitting many lines
/// keeps its room); they point into `text`.
inline void Split(std::string_view text, char separator, std::vector<std::string_view>& parts) {
    parts.clear();
    ForEachPart(text, separator, [&parts](std::string_view part) { parts.push_back(part); });
}

/// The parts as ForEachPart gives them, pointing into `text`.
inline std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    Split(text, separator, parts);
    return parts;
}

/// The lines of a text file: split at LF, each line without the CR that ends it; the LF at the very
/// end of a file ends its last line, it does not begin an empty one. The empty text has no lines.
inline std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    if (text.empty()) return lines;
    if (text.back() == '\n') text.remove_suffix(1);
    Split(text, '\n', lines);
    for (std::string_view& line : lines) {
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    return lines;
}

// [SECTION] Letter case

/// The letter in lower case (ASCII only); any other byte as it is.
inline char LowerLetter(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

/// The text with its ASCII letters in lower case.
inline std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerLetter);
    return lower;
}

/// Whether the texts are equal, ASCII letters in any case.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerLetter(x) == LowerLetter(y); });
}

/// Whether `text` begins with `prefix`, ASCII letters in any case.
inline bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

/// Whether `text` ends with `suffix`, ASCII letters in any case.
inline bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// [SECTION] Numbers

/// What reading a number from a word found: the number, or none; `outOfRange` when the word is
/// written as a number but lies beyond what the type holds ("99999999999" for an int, "1e400").
template <typename Number>
struct Reading {
    std::optional<Number> number;  ///< the number; none when the word is not one
    bool outOfRange = false;       ///< written as a number, but beyond what `Number` holds
};

/// A whole number in base 10 filling the whole word: digits, with a '-' before them for a signed
/// type. No white space, no '+', nothing after the digits.
template <std::integral Integer>
Reading<Integer> ReadWhole(std::string_view word) {
    Integer value{};
    const char* const end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value, 10);
    if (stop != end || word.empty()) return {};
    if (error == std::errc::result_out_of_range) return {std::nullopt, true};
    if (error != std::errc()) return {};
    return {value, false};
}

/// The number ReadWhole reads, or none (not a number, or out of range).
template <std::integral Integer>
std::optional<Integer> ParseWhole(std::string_view word) {
    return ReadWhole<Integer>(word).number;
}

/// A finite number written in decimal: an optional sign, digits, a point, an exponent (" -0.5 ",
/// "+1", "1e3"), with nothing else but white space around it. Not "nan", "inf" or hexadecimal.
inline Reading<double> ReadDecimal(std::string_view word) {
    word = Trim(word);
    if (word.starts_with('+')) {  // from_chars reads a '-' itself, never a '+'
        word.remove_prefix(1);
        if (word.starts_with('-')) return {};  // one sign at most: "+-1" is no number
    }
    if (word.empty() || word.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return {};
    double value = 0.0;
    const char* const end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    if (stop != end) return {};
    if (error == std::errc::result_out_of_range) return {std::nullopt, true};
    if (error != std::errc() || !std::isfinite(value)) return {};
    return {value, false};
}

/// The number ReadDecimal reads, or none (not a number, or out of range).
inline std::optional<double> ParseDecimal(std::string_view word) { return ReadDecimal(word).number; }

}  // namespace trendora::text
