// A throwaway home folder for a benchmark's host: plugins/ with links to the built plug-in
// libraries named, and plugins/settings/; removed with everything in it at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "trendora/host/host.h"

namespace trendora::bench {

class TempHome {
public:
    explicit TempHome(const std::vector<std::string>& plugins) {
        path_ = std::filesystem::temp_directory_path() /
                ("trendora-bench-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(path_ / "plugins" / "settings");
        for (const std::string& name : plugins) {
            std::filesystem::create_symlink(std::filesystem::path(TRENDORA_PLUGIN_DIR) / (name + ".so"),
                                            path_ / "plugins" / (name + ".so"));
        }
    }
    ~TempHome() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Options for a host in this home that prints nothing.
    host::HostOptions QuietHost() const {
        host::HostOptions options;
        options.home = path_;
        options.output = [](host::Stream, std::string_view) {};
        return options;
    }

private:
    std::filesystem::path path_;
};

}  // namespace trendora::bench
