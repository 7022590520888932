// A development host in a fresh temporary host folder, with the built plug-ins linked into its
// plugins folder and every console line it prints kept for inspection.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trendora/host/host.h"

namespace trendora::testing {

namespace fs = std::filesystem;

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFile(const fs::path& path);

// Joins lines, each ended by CR LF, as a settings page holds them.
std::string PageBytes(const std::vector<std::string>& lines);

class TempHome {
public:
    // plugins: base names of built plug-ins to link into HOME/plugins.
    explicit TempHome(const std::vector<std::string>& plugins = {"Trendora", "TrendoraExamples"},
                      bool withSettingsFolder = true);
    ~TempHome();
    const fs::path& Path() const { return path_; }
    fs::path Plugins() const { return path_ / "plugins"; }
    fs::path Settings() const { return path_ / "plugins" / "settings"; }

private:
    fs::path path_;
};

class HostTest : public ::testing::Test {
protected:
    explicit HostTest(std::vector<std::string> plugins = {"Trendora", "TrendoraExamples"}, bool settingsFolder = true);
    ~HostTest() override;

    host::Host& Host() { return *host_; }
    void Run(std::string_view line) { host_->Console().Execute(line); }
    // Prints and forgets what the host wrote so far.
    std::vector<std::string> TakeLog();
    std::vector<std::string> TakeNotices();
    std::string Value(std::string_view cvar);

    TempHome home_;
    // How the host measures text for the plug-ins (monospace while empty).
    host::TextMetrics measure_;
    std::vector<std::string> log_;
    std::vector<std::string> notices_;
    std::unique_ptr<host::Host> host_;
};

}  // namespace trendora::testing
