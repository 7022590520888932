/*
 * Gives each test a private home folder under the system temp directory, with links to the plugins
 * it asks for, and starts a host on it. The host's output lines are sorted into a log and a notice
 * list that tests drain. The folder must exist before the host starts and outlast it.
 */
#include "support/host_fixture.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

namespace trendora::testing {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string PageBytes(const std::vector<std::string>& lines) {
    std::string bytes;
    // The last line is terminated too: {"a", "b"} gives "a\r\nb\r\n".
    for (const auto& line : lines) bytes += line + "\r\n";
    return bytes;
}

TempHome::TempHome(const std::vector<std::string>& plugins, bool withSettingsFolder) {
    std::random_device random;
    path_ =
        fs::temp_directory_path() / ("trendora-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    fs::create_directories(path_ / "plugins");
    if (withSettingsFolder) fs::create_directories(path_ / "plugins" / "settings");
    for (const auto& name : plugins) {
        // The first folder holding the plugin wins; a name found in neither gets no link.
        for (const fs::path& folder : {fs::path(TRENDORA_PLUGIN_DIR), fs::path(TRENDORA_TEST_PLUGIN_DIR)}) {
            const fs::path built = folder / (name + ".so");
            if (fs::exists(built)) {
                fs::create_symlink(built, path_ / "plugins" / (name + ".so"));
                break;
            }
        }
    }
}

TempHome::~TempHome() {
    std::error_code error;
    // Restores owner rights a test may have removed, so deletion can proceed; error codes keep the
    // destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

HostTest::HostTest(std::vector<std::string> plugins, bool settingsFolder) : home_(plugins, settingsFolder) {
    host::HostOptions options;
    options.home = home_.Path();
    options.output = [this](host::Stream stream, std::string_view line) {
        (stream == host::Stream::Log ? log_ : notices_).emplace_back(line);
    };
    options.textMetrics = [this](const std::string& text) {
        // Checked on every call, so measure_ can be set after the host is built.
        return measure_ ? measure_(text) : host::MonospaceMetrics(text);
    };
    host_ = std::make_unique<host::Host>(options);
}

// The host goes first because its callbacks use this object's members.
HostTest::~HostTest() { host_.reset(); }

std::vector<std::string> HostTest::TakeLog() { return std::exchange(log_, {}); }
std::vector<std::string> HostTest::TakeNotices() { return std::exchange(notices_, {}); }

std::string HostTest::Value(std::string_view cvar) {
    const auto slot = host_->Cvars().Find(cvar);
    // Tells an unknown cvar from one with empty text.
    return slot ? slot->Text() : "<none>";
}

}  // namespace trendora::testing
