// Words handed to GRAPHTEST: whatever is typed, the examples plug-in either starts an example or
// logs why not, and the host draws the next frame without a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "trendora/host/host.h"

namespace {

namespace fs = std::filesystem;
using namespace trendora::host;

fs::path home;
Host* fuzzHost = nullptr;

// At exit the plug-in libraries' own static objects are destroyed (the library-wide instance
// among them); a host destroyed after them would release the plug-ins through what is gone. This
// runs first, having been registered after the libraries were loaded.
void UnloadAtExit() {
    fuzzHost->Plugins().UnloadAll();
    delete fuzzHost;
    fuzzHost = nullptr;
    std::error_code error;
    fs::remove_all(home, error);
}

Host& FuzzHost() {
    if (fuzzHost) return *fuzzHost;
    home = fs::temp_directory_path() / ("trendora-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(home / "plugins" / "settings");
    for (const char* name : {"Trendora.so", "TrendoraExamples.so"}) {
        std::error_code error;
        fs::create_symlink(fs::path(TRENDORA_PLUGIN_DIR) / name, home / "plugins" / name, error);
    }
    HostOptions options;
    options.home = home;
    options.output = [](Stream, std::string_view) {};
    fuzzHost = new Host(options);
    fuzzHost->Console().Execute("plugin load trendoraexamples");
    fuzzHost->Frames().RunFrames(2);  // the companion arrives, the pages are read
    if (!fuzzHost->Plugins().IsLoaded("Trendora") || !fuzzHost->Plugins().IsLoaded("TrendoraExamples")) std::abort();
    std::atexit(UnloadAtExit);
    return *fuzzHost;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Host& host = FuzzHost();
    const std::string word(reinterpret_cast<const char*>(data), size);
    host.Console().Execute(JoinCommand({"GRAPHTEST", word}));
    host.Frames().RunFrames(1);
    if (host.Plugins().DrawableCount() > 1 ||
        host.Plugins().HookCount("Function TAGame.PlayerInput_TA.PlayerInput") > 1)
        std::abort();
    return 0;
}
