// Settings pages: any bytes read as a page give only well-formed widgets, and problems name a
// line of the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "trendora/host/settings_pages.h"

// Parses the bytes once as a page, then checks each widget's line and field count, and after that
// each problem's line. A broken rule ends in std::abort, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trendora::host;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<PageProblem> problems;
    const SettingsPage page = ParseSettingsPage("fuzz.set", text, problems);
    // A last line without a newline counts too: "a\nb" gives 2, and empty text gives 1, so there
    // any widget or problem aborts.
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const Widget& widget : page.widgets) {
        // The test against 2 comes first, so a negative line never reaches the cast.
        if (widget.line < 2 || static_cast<std::size_t>(widget.line) > lines) std::abort();
        const std::size_t fields = widget.fields.size();
        switch (widget.code) {
            case kBlankLine:
            case kSameRow:
            case kSeparator:
            case kIfEnd:
                if (fields != 0) std::abort();
                break;
            case kText:
            case kIfBegin:
                if (fields != 1) std::abort();
                break;
            case kButton:
            case kCheckbox:
                if (fields != 2) std::abort();
                break;
            case kFloatSlider:
            case kIntSlider:
                if (fields != 4) std::abort();
                break;
            default:
                // A new widget code needs a case with its field count, or pages using it abort
                // here.
                std::abort();
        }
    }
    for (const PageProblem& problem : problems) {
        if (problem.line < 2 || static_cast<std::size_t>(problem.line) > lines) std::abort();
    }
    return 0;
}
