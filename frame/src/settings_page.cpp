#include "trendora/settings_page.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace trendora::frame {
namespace {

namespace fs = std::filesystem;

fs::path SettingsFile(const std::shared_ptr<GameWrapper>& game, std::string_view name) {
    return game->GetBakkesModPath() / "plugins" / "settings" / fs::path(name);
}

void RemoveObsoletePage(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) return;
    // A folder under the page's name is not ours to delete; a file that will not go stays too.
    if (fs::is_directory(status)) return;
    fs::remove(path, error);
}

}  // namespace

void WriteSettingsPage(const std::shared_ptr<GameWrapper>& game, const std::shared_ptr<CVarManagerWrapper>& console,
                       std::string_view pageName, std::string_view obsoletePageName, PageLines lines) noexcept {
    try {
        if (!obsoletePageName.empty()) RemoveObsoletePage(SettingsFile(game, obsoletePageName));
        // Binary mode: the page format wants CR LF on every platform.
        std::ofstream page(SettingsFile(game, pageName), std::ios::binary | std::ios::trunc);
        for (std::string_view line : lines) {
            page.write(line.data(), static_cast<std::streamsize>(line.size()));
            page.write("\r\n", 2);
        }
        page.close();
    } catch (...) {
    }
    try {
        console->executeCommand("cl_settings_refreshplugins", true);
    } catch (...) {
    }
}

}  // namespace trendora::frame
