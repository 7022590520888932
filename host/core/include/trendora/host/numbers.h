// Numbers between types: the one float-to-int conversion every part of the host draws and reads
// with, defined for every input.
#pragma once

#include <cmath>
#include <limits>

namespace trendora::host {

// Float to int truncating toward zero; NaN gives 0, values beyond the int range saturate. Inline:
// every cvar read as an int takes it.
inline int SaturatingInt(double value) {
    if (value > -2147483649.0 && value < 2147483648.0) [[likely]]
        return static_cast<int>(value);  // NaN fails both comparisons
    if (std::isnan(value)) return 0;
    return value > 0.0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
}

}  // namespace trendora::host
