#include "graph_math.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <utility>

namespace trendora::graphs {

namespace {

// 2^31, exact in single precision: the first value beyond the int range.
constexpr float kTwoTo31 = 2147483648.0f;

}  // namespace

// [SECTION] Value range

Range DeriveRange(float minRead, float maxRead, float adjust, bool inversionLock) {
    float lo = minRead;
    float hi = maxRead;
    if (inversionLock) {
        hi = std::fabs(maxRead);
        lo = -hi;
    }
    lo = lo - adjust;
    hi = hi - adjust;
    if (lo > hi) std::swap(lo, hi);
    return {lo, hi};
}

// [SECTION] Line graph mappings

LineMapping MakeLineMapping(int left, int top, int width, int height, int maxSteps, float lo, float hi) {
    LineMapping mapping;
    mapping.left = left;
    mapping.top = top;
    mapping.height = height;
    mapping.lo = lo;
    mapping.stepWidth = static_cast<float>(width) / static_cast<float>(AddSaturated(maxSteps, -1));
    mapping.verticalScale = static_cast<float>(height) / (hi - lo);
    return mapping;
}

// [SECTION] Bar mappings

RowLayout MakeRowLayout(int top, int height, int rows, float thickness) {
    RowLayout layout;
    layout.top = top;
    layout.height = height;
    layout.rows = rows;
    layout.slot = height / rows;
    layout.half = Trunc(static_cast<float>(height) / (static_cast<float>(rows) + static_cast<float>(rows)) * thickness);
    return layout;
}

// [SECTION] Reference scale

float StepSize(int referenceSteps) {
    // The powers from the first that is 0 in single precision to the first that is infinite,
    // computed once by the same powf: a frame looks its step up instead of raising 10 again.
    constexpr int kLowest = -46;
    constexpr int kHighest = 39;
    static const std::array<float, kHighest - kLowest + 1> kPowers = [] {
        std::array<float, kHighest - kLowest + 1> powers{};
        for (int n = kLowest; n <= kHighest; ++n) {
            powers[static_cast<std::size_t>(n - kLowest)] = std::pow(10.0f, static_cast<float>(n));
        }
        return powers;
    }();
    if (referenceSteps < kLowest || referenceSteps > kHighest) {
        return std::pow(10.0f, static_cast<float>(referenceSteps));
    }
    return kPowers[static_cast<std::size_t>(referenceSteps - kLowest)];
}

std::optional<float> FirstReferenceValue(float lo, float step, int referenceSteps) {
    if (!std::isfinite(step) || !(step > 0.0f) || !std::isfinite(lo)) return std::nullopt;
    float first = 0.0f;
    if (referenceSteps >= 0) {
        // A lo beyond the int range has no whole part to start from: no scale is drawn.
        if (!(lo > -kTwoTo31 && lo < kTwoTo31)) return std::nullopt;
        const int whole = *Trunc(lo);
        const Px stride = Trunc(step);
        if (!stride || *stride <= 0) return std::nullopt;
        first = static_cast<float>(whole - whole % *stride);
    } else {
        const float steps = lo / step;
        if (!(steps > -kTwoTo31 && steps < kTwoTo31)) return std::nullopt;
        first = static_cast<float>(*Trunc(steps)) * step;
    }
    while (first < lo) {
        const float next = first + step;
        if (!(next > first)) return std::nullopt;  // the step is lost in rounding: no scale
        first = next;
    }
    return first;
}

int ReferencePrecision(int referenceSteps) {
    if (referenceSteps >= 0) return 0;
    return referenceSteps == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -referenceSteps;
}

ReferenceValues WalkReferenceValues(float lo, float hi, float floorValue, int referenceSteps, int linesPerValue) {
    ReferenceValues walk;
    const float step = StepSize(referenceSteps);
    const std::optional<float> first = FirstReferenceValue(lo, step, referenceSteps);
    if (!first) return walk;
    if (linesPerValue < 1) linesPerValue = 1;
    int lines = 0;
    for (float v = *first; v < hi;) {
        if (v > floorValue) {
            walk.values[static_cast<std::size_t>(walk.count++)] = v;
            lines += linesPerValue;
            if (lines > ReferenceValues::kMaxLines) {
                walk.tooMany = true;
                break;
            }
        }
        const float next = v + step;
        if (!(next > v)) break;  // a step lost in rounding would never reach hi
        v = next;
    }
    return walk;
}

// [SECTION] Text

namespace {

// The digits of n, written backwards so that the last ends just before `end`; the first digit.
char* WholeDigits(std::uint32_t n, char* end) {
    do {
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return end;
}

// The classic locale's text: the same digits as the stream's "%.*f".
std::string FixedText(float value, int precision) {
    // Most labels: a whole number below 2^32 with at most four zeros after the point.
    constexpr float kTwoTo32 = 4294967296.0f;
    constexpr int kShortPrecision = 4;
    const float magnitude = std::fabs(value);
    if (magnitude < kTwoTo32 && precision >= 0 && precision <= kShortPrecision) {
        const auto whole = static_cast<std::uint32_t>(magnitude);
        if (static_cast<float>(whole) == magnitude) {
            char text[1 + 10 + 1 + kShortPrecision];  // sign, digits, point, zeros
            char* const point = text + 11;
            char* first = WholeDigits(whole, point);
            if (std::signbit(value)) *--first = '-';  // "-0" for negative zero, as the stream writes it
            char* at = point;
            if (precision > 0) {
                *at++ = '.';
                for (int i = 0; i < precision; ++i) *at++ = '0';
            }
            return std::string(first, at);
        }
    }
    if (precision < 0) precision = 6;
    if (precision > kMaxPrecision) precision = kMaxPrecision;
    // Sign, up to 39 whole digits (FLT_MAX is about 3.4e38), the point and the digits after it.
    char buffer[1 + 39 + 1 + kMaxPrecision];
    char* const last = buffer + sizeof buffer;
    constexpr float kTwoTo63 = 9223372036854775808.0f;
    if (std::fabs(value) < kTwoTo63 && value == std::trunc(value)) {
        // A whole number (most labels are): its digits, then the point and zeros, nothing to round.
        char* at = buffer;
        if (std::signbit(value)) *at++ = '-';  // "-0" for negative zero, as the stream writes it
        at = std::to_chars(at, last, static_cast<unsigned long long>(std::fabs(value))).ptr;
        if (precision > 0) {
            *at++ = '.';
            at = std::fill_n(at, precision, '0');
        }
        return std::string(buffer, at);
    }
    const std::to_chars_result written =
        std::to_chars(buffer, last, static_cast<double>(value), std::chars_format::fixed, precision);
    if (written.ec != std::errc()) return std::string();  // unreachable: the buffer holds every float
    return std::string(buffer, written.ptr);
}

std::string StreamText(std::ostringstream& stream, float value, int precision) {
    stream.str(std::string());
    stream.clear();
    stream << std::setprecision(precision > kMaxPrecision ? kMaxPrecision : precision) << static_cast<double>(value);
    return stream.str();
}

bool GlobalLocaleIsClassic() { return std::locale() == std::locale::classic(); }

}  // namespace

std::string FormatValue(float value, int precision) { return ValueFormatter()(value, precision); }

ValueFormatter::ValueFormatter() : classic_(GlobalLocaleIsClassic()) {}

std::string ValueFormatter::operator()(float value, int precision) {
    if (classic_) return FixedText(value, precision);
    if (!stream_) {
        stream_.emplace();
        *stream_ << std::fixed;
    }
    return StreamText(*stream_, value, precision);
}

}  // namespace trendora::graphs
