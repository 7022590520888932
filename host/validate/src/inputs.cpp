/*
 * Makes random texts to set a cvar with and judges the value it holds afterwards. RandomCvarText
 * mixes numbers drawn within the bounds, numbers pushed past an end and odd texts.
 * CheckStoredValue parses the typed text to choose its rule and leaves numbers to CheckBounds;
 * both answer with an empty text when they find nothing wrong.
 */
#include "trendora/validate/inputs.h"

#include <cmath>
#include <iterator>

#include "trendora/text_tools.h"

namespace trendora::validate {
namespace {

template <typename Table>
std::string_view Pick(sim::Random& random, const Table& table) {
    return table[random.Below(std::size(table))];
}

// Whole numbers as integer text while they are exact; the rest as the shortest float text.
std::string NumberText(double value, bool whole) {
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    // The limit also guards the cast: a value near 1e30, which RandomCvarText can reach, does not
    // fit in a long long.
    if (whole && std::fabs(value) < kExactIntegers) return std::to_string(static_cast<long long>(std::trunc(value)));
    return host::FormatFloat(static_cast<float>(value));
}

}  // namespace

std::string RandomCvarText(sim::Random& random, std::optional<float> min, std::optional<float> max) {
    // A missing bound becomes a million on its side, so there is a finite range to draw from.
    const double low = min ? *min : -1e6;
    const double high = max ? *max : 1e6;
    const std::uint64_t kind = random.Below(100);
    if (kind < 45) {  // inside the bounds, ends included when whole
        if (random.Chance(0.6)) {
            const double first = std::ceil(low);
            const double last = std::floor(high);
            // Bounds of 0.5 to 3.2 give 1 to 3, three choices; 0.2 to 0.8 give 1 to 0, so a
            // fraction is drawn below instead.
            if (last >= first) {
                const auto count = static_cast<std::uint64_t>(last - first) + 1;
                return NumberText(first + static_cast<double>(random.Below(count)), true);
            }
        }
        return NumberText(random.Between(low, high), false);
    }
    if (kind < 70) {  // beyond them: just past an end, or far
        const bool below = random.Chance(0.5);
        const double reach =
            random.Chance(0.5) ? random.Between(0.001, 10.0) : std::pow(10.0, random.Between(1.0, 30.0));
        return NumberText(below ? low - reach : high + reach, random.Chance(0.5));
    }
    return std::string(Pick(random, kOddCvarTexts));
}

std::string CheckStoredValue(const host::CVarSlot& cvar, std::string_view typed, std::string_view before) {
    const std::optional<double> number = text::ParseDecimal(typed);
    if (!number) {
        if (cvar.Text() == before) return {};
        return "\"" + std::string(typed) + "\" is no number, yet the value went from " + std::string(before) + " to " +
               cvar.Text();
    }
    // Only the bounds are checked, not that the number was stored: with a maximum of 10, typing 12
    // passes if the cvar now holds 10.
    if (const std::string outside = CheckBounds(cvar); !outside.empty()) {
        return "\"" + std::string(typed) + "\" was set: " + outside;
    }
    return {};
}

std::string CheckBounds(const host::CVarSlot& cvar) {
    const double value = cvar.Number();
    const auto min = cvar.Min();
    const auto max = cvar.Max();
    // A missing bound leaves its side open, but NaN and infinity fail even with neither set.
    if (std::isfinite(value) && (!min || value >= *min) && (!max || value <= *max)) return {};
    const std::string bounds = min && max ? host::FormatFloat(*min) + " to " + host::FormatFloat(*max)
                               : min      ? "at least " + host::FormatFloat(*min)
                               : max      ? "at most " + host::FormatFloat(*max)
                                          : "any finite number";
    return cvar.Name() + " holds " + cvar.Text() + ", outside " + bounds;
}

}  // namespace trendora::validate
