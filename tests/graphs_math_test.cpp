// The graphs' arithmetic as tables: the float-to-int conversion, the mappings, the row layout,
// the reference scale and the value text.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BMGraphs.h"
#include "graphs/src/graph_math.h"

namespace trendora::graphs {
namespace {

// Saturated results are compared with these two bounds. They differ once widened to float: 2^31 -
// 1 has no float of its own and rounds up to 2147483648, while -2^31 is exact.
constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Floats just below 2^31 lie 128 apart, so 2147483520 is the largest one that still fits an int
// and converts exactly. The next float, 2147483648, is one past the top and gives kMax. Finite
// values outside the range saturate, but infinities do not: like NaN they give nullopt, so a
// caller can tell a huge number from no number.
TEST(GraphMath, TruncTowardZeroSaturatingWithNoValueForNonNumbers) {
    const std::vector<std::pair<float, Px>> cases = {{0.0f, 0},
                                                     {-0.9f, 0},
                                                     {2.9f, 2},
                                                     {-2.9f, -2},
                                                     {2147483520.0f, 2147483520},
                                                     {2147483648.0f, kMax},
                                                     {1e30f, kMax},
                                                     {-2147483648.0f, kMin},
                                                     {-1e30f, kMin},
                                                     {kNaN, std::nullopt},
                                                     {kInf, std::nullopt},
                                                     {-kInf, std::nullopt}};
    // The input is streamed into the message because a failure inside the loop would otherwise not
    // say which row it came from.
    for (const auto& [in, out] : cases) EXPECT_EQ(Trunc(in), out) << in;
}

// These operations take and return pixels that may be missing, and one missing operand makes the
// whole result missing. Minus(450, kMin) would be 2147484098 and Minus(-10, kMax) would be
// -2147483657; both leave the int range and stop at its nearer end. Div truncates toward zero, so
// -7 / 2 is -3, not -4.
TEST(GraphMath, PixelArithmeticSaturatesAndCarriesNoValue) {
    EXPECT_EQ(Plus(2, 3), 5);
    EXPECT_EQ(Plus(kMax, 1), kMax);
    EXPECT_EQ(Minus(450, kMin), kMax);
    EXPECT_EQ(Minus(-10, kMax), kMin);
    EXPECT_EQ(Plus(std::nullopt, 1), std::nullopt);
    EXPECT_EQ(Minus(1, std::nullopt), std::nullopt);
    EXPECT_EQ(Div(7, 2), 3);
    EXPECT_EQ(Div(-7, 2), -3);
    EXPECT_EQ(Div(std::nullopt, 2), std::nullopt);
    EXPECT_EQ(AddSaturated(kMin, -1), kMin);
}

// With the lock on, the range is the magnitude of maxRead mirrored about zero, and minRead has no
// influence. With it off, the two values are put in ascending order. In both modes adjust is then
// subtracted from both ends: 300 locked with adjust 100 becomes -300 - 100 = -400 and 300 - 100 =
// 200.
TEST(GraphMath, DeriveRange) {
    struct Case {
        float minRead, maxRead, adjust;
        bool lock;
        float lo, hi;
    };
    for (const Case& c :
         {Case{-6000, 6000, 0, true, -6000, 6000}, Case{0, 300, 100, true, -400, 200}, Case{0, 500, 0, true, -500, 500},
          Case{0, -300, 0, true, -300, 300}, Case{0, 600, -100, true, -500, 700}, Case{500, 100, 0, false, 100, 500},
          Case{250, 250, 0, false, 250, 250}, Case{-10, 10, 30, false, -40, -20}}) {
        const Range range = DeriveRange(c.minRead, c.maxRead, c.adjust, c.lock);
        // Exact comparison is fine here because whole numbers of this size, and their sums, have
        // no rounding error in single precision.
        EXPECT_EQ(range.lo, c.lo) << c.minRead << " " << c.maxRead << " " << c.adjust << " " << c.lock;
        EXPECT_EQ(range.hi, c.hi) << c.minRead << " " << c.maxRead << " " << c.adjust << " " << c.lock;
    }
}

// The arguments are left, top, width, height, steps and the range. Five hundred points span 499
// gaps, so a gap is 700 / 499 = 1.4028 pixels: index 2 falls at 102.8 and gives 102, and index 499
// lands exactly on the right edge at 800. Index 500 is not held back and gives 801.
TEST(GraphMath, LineMappingAtTheDefaults) {
    const LineMapping map = MakeLineMapping(100, 100, 700, 350, 500, -6000.0f, 6000.0f);
    const std::vector<std::pair<int, Px>> xs = {{0, 100}, {1, 101}, {2, 102}, {498, 798}, {499, 800}, {500, 801}};
    for (const auto& [i, x] : xs) EXPECT_EQ(map.X(i), x) << i;
    // Truncation comes after the subtraction from the bottom edge: for -5000 the height is 1000 /
    // 12000 * 350 = 29.17, and 450 - 29.17 = 420.83 gives 420, where truncating the height first
    // would give 421. Finite values outside the range are held on an edge, but infinity gives no
    // value.
    const std::vector<std::pair<float, Px>> ys = {{-6000, 450},         {-5000, 420},        {0, 275},    {1000, 245},
                                                  {1234.5f, 238},       {6000, 100},         {7000, 100}, {-1e30f, 450},
                                                  {kInf, std::nullopt}, {kNaN, std::nullopt}};
    for (const auto& [v, y] : ys) EXPECT_EQ(map.Y(v), y) << v;
}

TEST(GraphMath, LineMappingsThatDivideByZeroGiveNoValue) {
    // One step leaves 1 - 1 = 0 gaps to divide the width by, so no index has an x, not even index
    // 0. The vertical mapping does not use the step count and keeps working.
    const LineMapping oneStep = MakeLineMapping(100, 100, 700, 350, 1, -6000.0f, 6000.0f);
    EXPECT_EQ(oneStep.X(0), std::nullopt);
    EXPECT_EQ(oneStep.X(3), std::nullopt);
    EXPECT_EQ(oneStep.Y(0.0f), 275);
    // With lo equal to hi the vertical scale has no extent, so a value on, above or below it has
    // no y. The edge clamp must not turn 6 or 4 into an edge pixel here, while x stays usable.
    const LineMapping flat = MakeLineMapping(100, 100, 700, 350, 500, 5.0f, 5.0f);
    EXPECT_EQ(flat.Y(5.0f), std::nullopt);
    EXPECT_EQ(flat.Y(6.0f), std::nullopt);
    EXPECT_EQ(flat.Y(4.0f), std::nullopt);
    EXPECT_EQ(flat.X(1), 101);
    const LineMapping noSteps = MakeLineMapping(100, 100, 700, 350, 0, -6000.0f, 6000.0f);
    EXPECT_EQ(noSteps.X(1), -600);  // 700 / -1 per step
}

// A length is v / hi * width, truncated toward zero: 1000 / 6000 * 700 = 116.67 gives 116, and
// -600 gives -70. SplitOffset gets half the width, so 1500 gives 87.5 and then 87. A huge negative
// value saturates at kMin. A hi of 0 makes the quotient infinite or NaN, and all three functions
// then return nullopt.
TEST(GraphMath, BarMappings) {
    struct Case {
        float v, hi;
        int width;
        Px length, span, offset;
    };
    for (const Case& c :
         {Case{1500, 6000, 700, 175, 175, 87}, Case{-600, 6000, 700, -70, -70, -35},
          Case{1000, 6000, 700, 116, 116, 58}, Case{300, 6000, 700, 35, 35, 17},
          Case{-1e30f, 6000, 700, kMin, kMin, kMin}, Case{1, 0, 700, std::nullopt, std::nullopt, std::nullopt},
          Case{0, 0, 700, std::nullopt, std::nullopt, std::nullopt},
          Case{kNaN, 6000, 700, std::nullopt, std::nullopt, std::nullopt}}) {
        EXPECT_EQ(BarLength(c.v, c.hi, c.width), c.length) << c.v << " / " << c.hi;
        EXPECT_EQ(BarSpan(c.v, c.hi, c.width), c.span) << c.v << " / " << c.hi;
        EXPECT_EQ(SplitOffset(c.v, c.hi, c.width / 2), c.offset) << c.v << " / " << c.hi;
    }
    // The cap works on the upper side only: -7000 passes through unchanged, and positive infinity
    // becomes an ordinary 6000 that can be drawn.
    EXPECT_EQ(CapAtHi(7000, 6000), 6000);
    EXPECT_EQ(CapAtHi(-7000, 6000), -7000);
    EXPECT_EQ(CapAtHi(kInf, 6000), 6000);
    // NaN has to survive the cap so that the mapping after it yields no value. It compares unequal
    // to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(CapAtHi(kNaN, 6000)));
}

// The slot is the height over the rows, truncated: 350 / 4 gives 87. The half thickness starts
// from the untruncated slot: for three rows 350 / 3 / 2 * 0.67 = 39.08 gives 39, while the
// truncated 116 would give 38. The first centre lies half a slot down, rounded up (87 gives 44),
// and each later one a whole truncated slot further, so leftover pixels gather at the bottom.
TEST(GraphMath, RowLayouts) {
    struct Case {
        int rows;
        float thickness;
        int slot;
        Px half;
        std::vector<int> centres;
    };
    for (const Case& c : {Case{4, 0.67f, 87, 29, {144, 231, 318, 405}}, Case{3, 0.67f, 116, 39, {158, 274, 390}},
                          Case{2, 0.67f, 175, 58, {188, 363}}, Case{1, 0.67f, 350, 117, {275}},
                          Case{4, 0.0f, 87, 0, {144, 231, 318, 405}}, Case{4, 1.0f, 87, 43, {144, 231, 318, 405}}}) {
        const RowLayout layout = MakeRowLayout(100, 350, c.rows, c.thickness);
        EXPECT_EQ(layout.slot, c.slot) << c.rows;
        EXPECT_EQ(layout.half, c.half) << c.rows << " " << c.thickness;
        for (int k = 0; k < c.rows; ++k) EXPECT_EQ(layout.Centre(k), c.centres[static_cast<std::size_t>(k)]) << k;
    }
}

// A step is given by its exponent n and means 10 to the n. Labels need a digit after the point
// only when n is negative.
TEST(GraphMath, ReferenceScale) {
    const std::vector<std::pair<int, float>> steps = {{-1, 0.1f}, {0, 1}, {1, 10}, {2, 100}, {3, 1000}, {4, 10000}};
    for (const auto& [n, step] : steps) EXPECT_EQ(StepSize(n), step) << n;
    for (const auto& [n, digits] : std::vector<std::pair<int, int>>{{-1, 1}, {0, 0}, {3, 0}, {4, 0}}) {
        EXPECT_EQ(ReferencePrecision(n), digits) << n;
    }

    struct Case {
        float lo;
        int steps;
        std::optional<float> first;
    };
    // The first value is the smallest multiple of the step that is not below lo: -5999.5 with
    // steps of 1000 moves up to -5000, while -6000 is a multiple already and stays. A lo of 1e10
    // is outside the int range and gives nullopt.
    for (const Case& c : {Case{-6000, 3, -6000.0f}, Case{-5999.5f, 3, -5000.0f}, Case{250, 2, 300.0f},
                          Case{5.5f, 0, 6.0f}, Case{-6000, 0, -6000.0f}, Case{0, -1, 0.0f}, Case{0.55f, -1, 0.6f},
                          Case{-0.55f, -1, -0.5f}, Case{0.3f, -1, 0.3f}, Case{1e10f, 3, std::nullopt}}) {
        EXPECT_EQ(FirstReferenceValue(c.lo, StepSize(c.steps), c.steps), c.first) << c.lo << " step 10^" << c.steps;
    }
    // 10^40 is infinite as a float and 10^-50 is zero, so neither can serve as a step; a NaN lo
    // has no multiple above it.
    EXPECT_EQ(FirstReferenceValue(0, kInf, 40), std::nullopt);
    EXPECT_EQ(FirstReferenceValue(0, 0.0f, -50), std::nullopt);
    EXPECT_EQ(FirstReferenceValue(kNaN, 1.0f, 0), std::nullopt);
}

// The walk keeps values strictly above floorValue and strictly below hi. The limit of 150 counts
// lines, not values, so linesPerValue 2 allows 75 values. The value that crosses the limit is
// still kept before the walk stops with tooMany set: 151 single lines, or 76 values making 152
// lines. In the lost-step row, 1e8 + 1 rounds back to 1e8, which would otherwise never end.
TEST(GraphMath, ReferenceWalk) {
    struct Case {
        const char* name;
        float lo, hi, floorValue;
        int steps, linesPerValue;
        int count;
        float first, last;  // when count > 0
        bool tooMany;
    };
    const Case cases[] = {
        {"line at the defaults: not the floor, not hi", -6000, 6000, -6000, 3, 1, 11, -5000, 5000, false},
        {"bar at the defaults: above 0 only", -6000, 6000, 0, 3, 1, 5, 1000, 5000, false},
        {"splitbar at the defaults: each value twice", -6000, 6000, 0, 3, 2, 5, 1000, 5000, false},
        {"line, steps of 1: cut after 151 lines", -6000, 6000, -6000, 0, 1, 151, -5999, -5849, true},
        {"bar, steps of 1: cut after 151 lines", -6000, 6000, 0, 0, 1, 151, 1, 151, true},
        {"splitbar, steps of 1: cut after 152 lines", -6000, 6000, 0, 0, 2, 76, 1, 76, true},
        {"150 lines fit", 0, 151, 0, 0, 1, 150, 1, 150, false},
        {"151 do not", 0, 152, 0, 0, 1, 151, 1, 151, true},
        {"75 mirrored values fit", 0, 76, 0, 0, 2, 75, 1, 75, false},
        {"76 do not", 0, 77, 0, 0, 2, 76, 1, 76, true},
        {"steps of 0.1 from 0 to 1", 0, 1, 0, -1, 1, 9, 0.1f, 0.900000095f, false},
        {"first value above a fractional lo", 0.55f, 1, 0.55f, -1, 1, 4, 0.6f, 0.900000095f, false},
        {"first value of a negative fractional lo", -0.55f, 0, -0.55f, -1, 1, 6, -0.5f, -1.49011612e-08f, false},
        {"an empty range", 5, 5, 5, 0, 1, 0, 0, 0, false},
        {"no whole part to start from", 1e10f, 2e10f, 0, 3, 1, 0, 0, 0, false},
        {"a step lost in rounding ends the walk", 1e8f, 2e8f, 0, 0, 1, 1, 1e8f, 1e8f, false},
        {"steps too large for a float", -6000, 6000, -6000, 39, 1, 0, 0, 0, false},
        {"steps too small for a float", -6000, 6000, -6000, -46, 1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        const ReferenceValues walk = WalkReferenceValues(c.lo, c.hi, c.floorValue, c.steps, c.linesPerValue);
        EXPECT_EQ(walk.count, c.count) << c.name;
        EXPECT_EQ(walk.tooMany, c.tooMany) << c.name;
        // An empty walk has no first or last element to dereference. A wrong count has already
        // been reported above.
        if (walk.count == 0 || c.count == 0) continue;
        EXPECT_EQ(*walk.begin(), c.first) << c.name;
        EXPECT_EQ(*(walk.end() - 1), c.last) << c.name;
        // Strict growth shows that no value is repeated, which comparing the two ends alone would
        // miss.
        for (const float* v = walk.begin() + 1; v != walk.end(); ++v) EXPECT_GT(*v, *(v - 1)) << c.name;
    }
    // The values of a scale are its step's multiples, accumulated in single precision.
    const ReferenceValues line = WalkReferenceValues(-6000, 6000, -6000, 3, 1);
    EXPECT_EQ(std::vector<float>(line.begin(), line.end()),
              (std::vector<float>{-5000, -4000, -3000, -2000, -1000, 0, 1000, 2000, 3000, 4000, 5000}));
}

// The labels' text as a string stream in fixed notation writes it, the rule the labels were first
// written by: the reference these cases are held against.
std::string StreamText(float value, int precision) {
    std::ostringstream stream;
    // Without std::fixed the precision would count significant digits, and large values would
    // switch to exponent form. Widening to double is exact, so the digits are those of the float
    // itself.
    stream << std::fixed << std::setprecision(precision) << static_cast<double>(value);
    return stream.str();
}

TEST(GraphMath, FormatValue) {
    struct Case {
        float value;
        int precision;
        std::string text;
    };
    const Case cases[] = {
        // The labels' own cases.
        {6000, 1, "6000.0"},
        {-0.5f, 1, "-0.5"},
        {3000, 0, "3000"},
        {-6000, 1, "-6000.0"},
        {0.1f, 1, "0.1"},
        {0.1f, 4, "0.1000"},
        {0.1f, 9, "0.100000001"},  // the float, widened to double
        {1234.5678f, 2, "1234.57"},
        {0, 4, "0.0000"},
        // Negative zero, and negative values that round to zero, keep the sign.
        {-0.0f, 0, "-0"},
        {-0.0f, 2, "-0.00"},
        {-1.4901161e-08f, 1, "-0.0"},
        {-0.4f, 0, "-0"},
        {-0.04f, 1, "-0.0"},
        // Rounding corners: exact halves go to the even digit, everything else to the nearer one.
        {0.5f, 0, "0"},
        {1.5f, 0, "2"},
        {2.5f, 0, "2"},
        {-2.5f, 0, "-2"},
        {0.125f, 2, "0.12"},
        {0.375f, 2, "0.38"},
        {0.0625f, 3, "0.062"},
        {0.03125f, 4, "0.0312"},
        {0.05f, 1, "0.1"},    // 0.0500000007... is above the half
        {0.15f, 1, "0.2"},    // 0.1500000059...
        {0.35f, 1, "0.3"},    // 0.3499999940... is below the half
        {2.675f, 2, "2.67"},  // 2.6749999523...
        {9.95f, 1, "9.9"},    // 9.9499998092...
        {9.96f, 1, "10.0"},   // a carry into a new digit
        {99.99f, 0, "100"},
        {0.99995f, 4, "0.9999"},  // 0.9999499917...
        {0.99996f, 4, "1.0000"},
        {-999.5f, 0, "-1000"},
        {4095.5f, 0, "4096"},
        // Large values: every whole digit of the float.
        {16777217.0f, 0, "16777216"},
        {40000, 4, "40000.0000"},
        {-40000, 3, "-40000.000"},
        {1e10f, 0, "10000000000"},
        // Either side of what is written digit by digit: whole, below 2^32, up to four zeros.
        {4294967040.0f, 4, "4294967040.0000"},
        {-4294967040.0f, 4, "-4294967040.0000"},
        {4294967296.0f, 0, "4294967296"},
        {7, 5, "7.00000"},
        {3.4028235e38f, 1, "340282346638528859811704183484516925440.0"},
        {-3.4028235e38f, 0, "-340282346638528859811704183484516925440"},
        // The smallest float has 149 digits after the point; no more are written.
        {1e-45f, 2, "0.00"},
        {-1e-45f, 4, "-0.0000"},
    };
    // Each row is checked three ways: the formatter, the stream it must agree with, and the public
    // BMGraphs entry point. A wrong expected text therefore fails against the stream as well.
    for (const Case& c : cases) {
        EXPECT_EQ(FormatValue(c.value, c.precision), c.text) << c.value << " at " << c.precision;
        EXPECT_EQ(StreamText(c.value, c.precision), c.text) << "the stream: " << c.value << " at " << c.precision;
        EXPECT_EQ(BMGraphs::FormatValue(c.value, c.precision), c.text);
    }
}

TEST(GraphMath, FormatValueWritesWhatTheStreamWrites) {
    // Every precision a label can have within the companion's bounds (0 to 4, and 1 for steps of
    // 0.1), over every range value of the cvars in hundredths, and over floats of every exponent.
    ValueFormatter format;
    for (int precision = 0; precision <= 4; ++precision) {
        // A stride of 997 shares no factor with 100, so the last two digits keep changing while
        // the values run from -40000 to just under 40000.
        for (int hundredths = -4000000; hundredths <= 4000000; hundredths += 997) {
            const float value = static_cast<float>(hundredths) / 100.0f;
            ASSERT_EQ(format(value, precision), StreamText(value, precision)) << value << " at " << precision;
        }
        // The exponents reach from the smallest subnormal float, 2^-149, to the largest finite
        // one, since 1.9999999f * 2^127 is still below infinity.
        for (int exponent = -149; exponent <= 127; ++exponent) {
            for (const float mantissa : {1.0f, 1.2345678f, 1.5f, 1.9999999f}) {
                for (const float sign : {1.0f, -1.0f}) {
                    const float value = sign * std::ldexp(mantissa, exponent);
                    ASSERT_EQ(format(value, precision), StreamText(value, precision)) << value << " at " << precision;
                }
            }
        }
    }
    // Outside the bounds: a negative precision writes six digits, as the stream does; beyond 149 the
    // digits stop (the stream would write zeros, up to any length asked for).
    EXPECT_EQ(FormatValue(0.5f, -1), StreamText(0.5f, -1));
    EXPECT_EQ(FormatValue(0.5f, -1), "0.500000");
    EXPECT_EQ(FormatValue(0.5f, std::numeric_limits<int>::min()), "0.500000");
    // 2^-149 needs all 149 decimals to be written in full, so a limit one digit lower would
    // already lose its last digit.
    EXPECT_EQ(FormatValue(1e-45f, kMaxPrecision), StreamText(1e-45f, kMaxPrecision));
    // The expected text is built by hand because the stream would really write two billion zeros.
    EXPECT_EQ(FormatValue(1.0f, std::numeric_limits<int>::max()), "1." + std::string(kMaxPrecision, '0'));
}

}  // namespace
}  // namespace trendora::graphs
