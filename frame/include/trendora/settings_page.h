// Writes a plug-in's page for the host's settings window: host folder/plugins/settings/NAME,
// every line ended by CR LF, then asks the host to read its pages again.
// - Reports nothing and throws nothing: a page that cannot be written is skipped, the refresh
//   command is still sent, once, after the file is closed.
// - An obsolete page is removed first when it is a file; a folder of that name is left alone.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "pluginsdk/cvar.h"
#include "pluginsdk/game.h"

namespace trendora::frame {

// The page's lines in order, the title first; an empty string stands for an empty line.
using PageLines = std::span<const std::string_view>;

void WriteSettingsPage(const std::shared_ptr<GameWrapper>& game, const std::shared_ptr<CVarManagerWrapper>& console,
                       std::string_view pageName, std::string_view obsoletePageName, PageLines lines) noexcept;

}  // namespace trendora::frame
