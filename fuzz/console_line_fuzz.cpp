// Console lines: parsing never fails, yields no empty command, and a parsed command typed again
// parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "trendora/host/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using trendora::host::ParseCommandLine;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    for (const auto& command : ParseCommandLine(line)) {
        if (command.empty()) std::abort();
        bool hasQuote = false;
        for (const auto& word : command) hasQuote = hasQuote || word.find('"') != std::string::npos;
        if (hasQuote) continue;  // the language has no way to type a quote inside a word
        const auto again = ParseCommandLine(trendora::host::JoinCommand(command));
        if (again.size() != 1 || again[0] != command) std::abort();
    }
    return 0;
}
