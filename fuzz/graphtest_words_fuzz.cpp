// Words handed to GRAPHTEST: whatever is typed, the examples plug-in either starts an example or
// logs why not, and the host draws the next frame without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "trendora/host/host.h"

namespace {

namespace fs = std::filesystem;
using namespace trendora::host;

Host& FuzzHost() {
    static const fs::path home = [] {
        const fs::path path = fs::temp_directory_path() / ("trendora-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(path / "plugins" / "settings");
        for (const char* name : {"Trendora.so", "TrendoraExamples.so"}) {
            std::error_code error;
            fs::create_symlink(fs::path(TRENDORA_PLUGIN_DIR) / name, path / "plugins" / name, error);
        }
        return path;
    }();
    static Host host([] {
        HostOptions options;
        options.home = home;
        options.output = [](Stream, std::string_view) {};
        return options;
    }());
    static const bool loaded = [] {
        host.Execute("plugin load trendoraexamples");
        host.RunFrames(2);  // the companion arrives, the pages are read
        return host.IsLoaded("Trendora") && host.IsLoaded("TrendoraExamples");
    }();
    if (!loaded) std::abort();
    return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Host& host = FuzzHost();
    const std::string word(reinterpret_cast<const char*>(data), size);
    host.Execute(JoinCommand({"GRAPHTEST", word}));
    host.RunFrames(1);
    if (host.DrawableCount() > 1 || host.HookCount("Function TAGame.PlayerInput_TA.PlayerInput") > 1) std::abort();
    return 0;
}
