// Cvar value texts: whatever is stored, a bounded cvar holds a finite number inside its bounds,
// and its text reads back as the number it holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pluginsdk/cvar.h"
#include "trendora/host/cvars.h"
#include "trendora/host/numbers.h"
#include "trendora/text_tools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trendora::host;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto number = trendora::text::ParseDecimal(text);

    auto bounded = std::make_shared<CVarSlot>("Graph_MaxVal", "", 0, true, -40000.0f, true, 40000.0f);
    bounded->Store(text);
    const CVarWrapper read(bounded, {});
    if (number) {
        const double value = bounded->Number();
        if (!std::isfinite(value) || value < -40000.0 || value > 40000.0) std::abort();
        const auto again = trendora::text::ParseDecimal(bounded->Text());
        if (!again || *again != value) std::abort();
        if (read.getIntValue() != SaturatingInt(value)) std::abort();
        if (!std::isfinite(read.getFloatValue())) std::abort();
    } else if (read.getIntValue() != 0 || read.getFloatValue() != 0.0f || read.getBoolValue()) {
        std::abort();  // text that is not a number reads as 0
    }

    auto open = std::make_shared<CVarSlot>("free", "", 0, false, 0.0f, false, 0.0f);
    open->Store(text);
    const CVarWrapper readOpen(open, {});
    (void)readOpen.getIntValue();
    if (!std::isfinite(readOpen.getFloatValue())) std::abort();
    return 0;
}
