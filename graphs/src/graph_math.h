// The arithmetic of the graphs, apart from any canvas: the one float-to-int conversion, the value
// to pixel mappings, the row layout of the bar kinds, the reference scale and value formatting.
// Pure functions in single precision, evaluated in the order the drawing rules write them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

namespace trendora::graphs {

// A pixel coordinate or length; empty where the arithmetic gave no number (a division by zero).
using Px = std::optional<int>;

// [SECTION] The one float-to-int conversion

// Truncates toward zero. NaN and the infinities give no value (what a division by zero in a
// mapping produces); finite values beyond the int range saturate at its ends.
inline Px Trunc(float value) {
    constexpr float kTwoTo31 = 2147483648.0f;  // exact: every float strictly inside +-2^31 truncates into an int
    if (value > -kTwoTo31 && value < kTwoTo31) [[likely]]
        return static_cast<int>(value);
    if (std::isnan(value) || std::isinf(value)) return std::nullopt;
    return value > 0.0f ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
}

// Pixel sums and differences, saturated at the int range (a saturated mapping moved by a few
// pixels stays saturated), empty when either side is.
inline int Saturate(std::int64_t value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}
inline int AddSaturated(int a, int b) { return Saturate(static_cast<std::int64_t>(a) + b); }
inline Px Plus(Px a, Px b) {
    if (!a || !b) return std::nullopt;
    return AddSaturated(*a, *b);
}
inline Px Minus(Px a, Px b) {
    if (!a || !b) return std::nullopt;
    return Saturate(static_cast<std::int64_t>(*a) - *b);
}
// div(a, b), truncated toward zero; b must not be 0.
inline Px Div(Px a, int b) {
    if (!a) return std::nullopt;
    if (b == -1 && *a == std::numeric_limits<int>::min()) return std::numeric_limits<int>::max();
    return *a / b;
}

// [SECTION] Value range

struct Range {
    float lo = 0.0f;
    float hi = 0.0f;
};

// The range drawn from the cvars just read. With the inversion lock on the range is symmetric about
// zero around |maxRead| and minRead is unused; then both ends move down by adjust; the ends are
// ordered last.
Range DeriveRange(float minRead, float maxRead, float adjust, bool inversionLock);

// [SECTION] Line graph mappings

struct LineMapping {
    int left = 0;
    int top = 0;
    int height = 0;
    float lo = 0.0f;
    float stepWidth = 0.0f;      // float(W) / float(N - 1): infinite or NaN when N is 1
    float verticalScale = 0.0f;  // float(H) / (hi - lo): infinite or NaN when lo equals hi

    // x(i) = trunc(float(i) * stepWidth + float(left)).
    Px X(int i) const { return Trunc(static_cast<float>(i) * stepWidth + static_cast<float>(left)); }
    // y(v) = trunc(float(top + height) - (v - lo) * verticalScale), then held between top and
    // top + height.
    Px Y(float v) const {
        const int bottom = AddSaturated(top, height);
        Px y = Trunc(static_cast<float>(bottom) - (v - lo) * verticalScale);
        if (!y) return y;
        if (*y < top) y = top;
        if (*y > bottom) y = bottom;
        return y;
    }
};

LineMapping MakeLineMapping(int left, int top, int width, int height, int maxSteps, float lo, float hi);

// [SECTION] Bar mappings

// The lesser of v and hi: bars never reach past hi; nothing limits them from below.
inline float CapAtHi(float v, float hi) { return hi < v ? hi : v; }
// Bar graph length: trunc((v / hi) * float(width)). No value when hi is 0.
inline Px BarLength(float v, float hi, int width) { return Trunc((v / hi) * static_cast<float>(width)); }
// Multibar length and the x of a reference value: trunc(float(width) * (v / hi)).
inline Px BarSpan(float v, float hi, int width) { return Trunc(static_cast<float>(width) * (v / hi)); }
// Splitbar distance from the centre: trunc((v / hi) * float(halfWidth)).
inline Px SplitOffset(float v, float hi, int halfWidth) { return Trunc((v / hi) * static_cast<float>(halfWidth)); }

// n rows sharing the height: row k is centred on Centre(k), a bar in it reaches `half` pixels above
// and below the centre.
struct RowLayout {
    int top = 0;
    int height = 0;
    int rows = 1;
    int slot = 0;  // div(height, rows)
    Px half;       // trunc(float(height) / (float(rows) + float(rows)) * thickness)

    // top - div(height, 2 * rows) + (k + 1) * slot, saturated.
    int Centre(int k) const {
        return Saturate(static_cast<std::int64_t>(top) - height / (std::int64_t{2} * rows) +
                        (static_cast<std::int64_t>(k) + 1) * slot);
    }
};

// rows must be at least 1.
RowLayout MakeRowLayout(int top, int height, int rows, float thickness);

// [SECTION] Reference scale

// 10 raised to referenceSteps, in single precision.
float StepSize(int referenceSteps);

// The smallest whole multiple of step that is not below lo, or nothing when the step cannot be
// walked (not finite, not positive). Whole steps (referenceSteps >= 0) truncate lo to int and
// drop its remainder by trunc(step); fractional steps do the same with trunc(lo / step) steps.
// Either way the step is then added while the value is below lo.
std::optional<float> FirstReferenceValue(float lo, float step, int referenceSteps);

// Digits after the point of the reference labels: -referenceSteps for negative steps, else 0.
int ReferencePrecision(int referenceSteps);

// The values a scale draws reference lines at, in order, and whether it was cut off.
struct ReferenceValues {
    // A scale stops once it has drawn more lines than this, and shows a warning instead.
    static constexpr int kMaxLines = 150;

    std::array<float, kMaxLines + 1> values;  // the first `count` are set
    int count = 0;
    bool tooMany = false;  // the walk stopped at the limit

    const float* begin() const { return values.data(); }
    const float* end() const { return values.data() + count; }
};

// The walk of the scale: from FirstReferenceValue upwards by the step 10^referenceSteps while the
// value is below hi (strictly). Values at or below floorValue are passed over without counting;
// each other one counts linesPerValue lines (2 where the scale mirrors each value about a centre),
// and once more than kMaxLines lines have been counted the walk stops there, that value included.
// A step too small to move the value ends the walk as well.
ReferenceValues WalkReferenceValues(float lo, float hi, float floorValue, int referenceSteps, int linesPerValue);

// [SECTION] Text

// Digits after the point that a label can have: a float widened to double has none but zeros
// beyond 2^-149, its smallest step. Larger precisions write this many.
constexpr int kMaxPrecision = 149;

// Fixed-point text with exactly `precision` digits after the point, the float widened to double
// and rounded to nearest (ties to even), as a string stream set to fixed notation writes it on the
// classic locale: 6000 at 1 gives "6000.0", -0.5 at 1 "-0.5", 3000 at 0 "3000", a negative value that
// rounds to zero keeps its sign ("-0.0"). A negative precision writes 6 digits, as the stream does.
// When the global locale is another than the classic one, the text comes from a string stream on
// it (its decimal point and digit grouping).
std::string FormatValue(float value, int precision);

// The same text for the many labels of one frame: the global locale is looked at once, when the
// formatter is made.
class ValueFormatter {
public:
    ValueFormatter();
    std::string operator()(float value, int precision);

private:
    bool classic_;
    std::optional<std::ostringstream> stream_;  // made on first use, only for another locale
};

}  // namespace trendora::graphs
