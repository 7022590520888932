// Cvar value texts: whatever is stored, a bounded cvar holds a finite number inside its bounds,
// and its text reads back as the number it holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pluginsdk/cvar.h"
#include "trendora/host/cvars.h"
#include "trendora/host/host.h"
#include "trendora/host/numbers.h"
#include "trendora/text_tools.h"

namespace {

using namespace trendora::host;

// Two cvars of a guest, read through its wrappers as a plug-in reads them. Made once and kept for
// the process: no plug-in library is loaded, so nothing needs to go before the exit.
struct GuestCvars {
    Host host{[] {
        HostOptions options;
        options.output = [](Stream, std::string_view) {};
        return options;
    }()};
    HostPlugins::Guest guest = host.Plugins().AddGuest("fuzz");
    CVarWrapper bounded =
        guest.cvarManager->registerCvar("Graph_MaxVal", "0", "", true, true, -40000.0f, true, 40000.0f, false);
    CVarWrapper open = guest.cvarManager->registerCvar("free", "0", "", true, false, 0.0f, false, 0.0f, false);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static GuestCvars* const cvars = new GuestCvars();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto number = trendora::text::ParseDecimal(text);

    const std::shared_ptr<CVarSlot>& bounded = cvars->host.Cvars().Find("Graph_MaxVal");
    bounded->Store(text);
    const CVarWrapper& read = cvars->bounded;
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

    const std::shared_ptr<CVarSlot>& open = cvars->host.Cvars().Find("free");
    open->Store(text);
    const CVarWrapper& readOpen = cvars->open;
    (void)readOpen.getIntValue();
    if (!std::isfinite(readOpen.getFloatValue())) std::abort();
    return 0;
}
