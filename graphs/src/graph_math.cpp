#include "graph_math.h"

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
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
    mapping.stepWidth = static_cast<float>(width) / static_cast<float>(maxSteps - 1);
    mapping.verticalScale = static_cast<float>(height) / (hi - lo);
    return mapping;
}

// [SECTION] Bar mappings

float CapAtHi(float v, float hi) { return hi < v ? hi : v; }

Px BarLength(float v, float hi, int width) { return Trunc((v / hi) * static_cast<float>(width)); }

Px BarSpan(float v, float hi, int width) { return Trunc(static_cast<float>(width) * (v / hi)); }

Px SplitOffset(float v, float hi, int halfWidth) { return Trunc((v / hi) * static_cast<float>(halfWidth)); }

RowLayout MakeRowLayout(int top, int height, int rows, float thickness) {
    RowLayout layout;
    layout.top = top;
    layout.height = height;
    layout.rows = rows;
    layout.slot = height / rows;
    layout.half = Trunc(static_cast<float>(height) / (static_cast<float>(rows) + static_cast<float>(rows)) * thickness);
    return layout;
}

int RowLayout::Centre(int k) const { return top - height / (2 * rows) + (k + 1) * slot; }

// [SECTION] Reference scale

float StepSize(int referenceSteps) { return std::pow(10.0f, static_cast<float>(referenceSteps)); }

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

int ReferencePrecision(int referenceSteps) { return referenceSteps < 0 ? -referenceSteps : 0; }

// [SECTION] Text

std::string FormatValue(float value, int precision) { return ValueFormatter()(value, precision); }

ValueFormatter::ValueFormatter() { stream_ << std::fixed; }

std::string ValueFormatter::operator()(float value, int precision) {
    stream_.str(std::string());
    stream_.clear();
    stream_ << std::setprecision(precision) << static_cast<double>(value);
    return stream_.str();
}

}  // namespace trendora::graphs
