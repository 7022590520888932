// Saved settings and exec files. Any bytes as config.cfg: every problem names a line of the file
// and is a line kept; what the reader took, written and read again, gives the same names, values
// and kept lines, and written again, the same bytes. The same bytes as an exec file run in a host
// (which reads them as its config.cfg too) without a fault, however its lines exec one another.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "saved_settings.h"
#include "trendora/host/host.h"
#include "trendora/text_tools.h"

namespace {

namespace fs = std::filesystem;
using namespace trendora::host;

fs::path home;

void RemoveHome() {
    std::error_code error;
    fs::remove_all(home, error);
}

const fs::path& Home() {
    if (home.empty()) {
        // In memory where there is such a folder: the writes wait for no disk.
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        home = base / ("trendora-fuzz-settings-" + std::to_string(::getpid()));
        fs::create_directories(home / "cfg");
        std::atexit(RemoveHome);
    }
    return home;
}

void WriteFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The line number of a problem, "FILE:N: why".
std::size_t ProblemLine(const std::string& problem, const std::string& file) {
    if (!problem.starts_with(file + ":")) std::abort();
    const std::string_view rest = std::string_view(problem).substr(file.size() + 1);
    const auto line = trendora::text::ParseWhole<std::size_t>(rest.substr(0, rest.find(':')));
    if (!line) std::abort();
    return *line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const fs::path folder = Home() / "cfg";
    WriteFile(folder / "config.cfg", bytes);

    SavedSettings first(folder);
    std::vector<std::string> problems;
    first.Read(problems);
    const std::size_t lines = trendora::text::SplitLines(bytes).size();
    for (const std::string& problem : problems) {
        const std::size_t line = ProblemLine(problem, first.File().string());
        if (line < 1 || line > lines) std::abort();
    }
    if (problems.size() != first.Unread().size()) std::abort();

    if (!first.Write().Ok()) std::abort();
    const std::string written = ReadFile(first.File());
    SavedSettings second(folder);
    std::vector<std::string> again;
    second.Read(again);
    if (second.Values() != first.Values() || second.Unread() != first.Unread()) std::abort();
    if (again.size() != problems.size()) std::abort();
    if (!second.Write().Ok() || ReadFile(second.File()) != written) std::abort();

    // As an exec file; the host starts from the same bytes as its saved settings.
    WriteFile(folder / "config.cfg", bytes);
    WriteFile(folder / "fuzz.cfg", bytes);
    HostOptions options;
    options.home = Home();
    options.output = [](Stream, std::string_view) {};
    Host host(options);
    host.Console().Execute("exec fuzz");
    host.Frames().RunFrames(2);  // what a short sleep held
    return 0;
}
