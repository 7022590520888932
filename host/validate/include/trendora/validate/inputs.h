// Inputs the validator gives the plug-ins, drawn from a seeded random source so that a run can be
// replayed: cvar texts inside and beyond a cvar's bounds and texts that are no number at all,
// and command words that are odd.
// - The distributions are written out here (no std:: distribution), so a seed gives the same
//   inputs on every standard library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "trendora/host/cvars.h"
#include "trendora/sim/random.h"

namespace trendora::validate {

// Texts a user may type for a number that are odd or no number at all.
inline constexpr std::string_view kOddCvarTexts[] = {
    "nan", "inf", "-inf", "1e40", "-1e40", "", "abc", "-0", "0x10", "1e-320", " 7 ", "+5", "1e", "--1", ".", "5e-1",
};

// Command words that are odd: numbers out of range or half numbers (for GRAPHTEST, words that start
// no example, and some that do in a roundabout way).
inline constexpr std::string_view kOddCommandWords[] = {
    "4", "-1", "abc", "", "99999999999", "-99999999999", "1x", " 2", "+3", "-0", "0 9", "+-1", "3.9", "\t1",
};

// A text for a cvar with these bounds: a number inside them (often a whole one), a number beyond
// them (just past an end, or far), or one of kOddCvarTexts.
std::string RandomCvarText(sim::Random& random, std::optional<float> min, std::optional<float> max);

// Whether a cvar holds what the console may have left in it after `typed` was set, given the text
// it held before: a number is stored clamped into the bounds (a value-changed callback may move it
// since, within them); anything else is refused and changes nothing. Empty when it does; otherwise
// what is wrong.
std::string CheckStoredValue(const host::CVarSlot& cvar, std::string_view typed, std::string_view before);

// Empty when the cvar holds a finite number within its bounds; otherwise what it holds, and where
// it should be ("Graph_Top holds 5000, outside 0 to 1080").
std::string CheckBounds(const host::CVarSlot& cvar);

}  // namespace trendora::validate
