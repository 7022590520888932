/*
 * Keeps a cvar's value as text and number, set together, and formats numbers as text. Store keeps
 * a decimal as typed, apart from outer spaces, unless a limit, the float range or a negative zero
 * sends it through StoreNumber, which writes the text anew with FormatNumber.
 */
#include "trendora/host/cvars.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "trendora/text_tools.h"

namespace trendora::host {

std::string FormatFloat(float value) {
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same float.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

CVarSlot::CVarSlot(std::string name, std::string description, std::uint64_t owner, bool hasMin, float min, bool hasMax,
                   float max)
    : name_(std::move(name)),
      description_(std::move(description)),
      owner_(owner),
      hasMin_(hasMin),
      min_(min),
      hasMax_(hasMax),
      max_(max) {}

void CVarSlot::Store(std::string_view text) {
    const std::optional<double> number = text::ParseDecimal(text);
    if (!number) {
        // Text that is no decimal is kept untrimmed and counts as 0, even where the limits exclude
        // 0.
        text_ = std::string(text);
        number_ = 0.0;
        return;
    }
    double value = *number;
    if (hasMin_ && value < min_) value = min_;
    if (hasMax_ && value > max_) value = max_;
    // A negative zero is stored as plain 0.
    if (value != *number || std::fabs(value) > std::numeric_limits<float>::max() ||
        (value == 0.0 && std::signbit(value))) {
        // With a maximum of 10, "25" becomes 10 here, so the text turns into "10" as well.
        StoreNumber(value);
        return;
    }
    text_ = std::string(text::Trim(text));
    number_ = value;
}

bool CVarSlot::StoreNumber(double value) {
    if (std::isnan(value)) return false;
    if (hasMin_ && value < min_) value = min_;
    if (hasMax_ && value > max_) value = max_;
    // Checked after the limits: with a maximum of 10, positive infinity has already become 10 and
    // is stored.
    if (!std::isfinite(value)) return false;
    if (value == 0.0) value = 0.0;  // no negative zero
    text_ = FormatNumber(value);
    number_ = value;
    return true;
}

std::string FormatNumber(double value) {
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    char buffer[64];
    // Whole numbers go through an integer so that 1000000 is not shortened to 1e+06.
    if (value == std::trunc(value) && std::fabs(value) < kExactIntegers) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        return std::string(buffer, result.ptr);
    }
    if (std::fabs(value) <= std::numeric_limits<float>::max()) return FormatFloat(static_cast<float>(value));
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace trendora::host
