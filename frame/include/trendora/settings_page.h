/// @file
/// Writes a plug-in's page for the host's settings window: host folder/plugins/settings/NAME,
/// every line ended by CR LF, then asks the host to read its pages again. The lines' format is in
/// the settings-page reference (settings-page.md).
/// - Reports nothing and throws nothing: a page that cannot be written is skipped, the refresh
///   command is still sent, once, after the file is closed.
/// - An obsolete page is removed first when it is a file; a folder of that name is left alone.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "pluginsdk/cvar.h"
#include "pluginsdk/game.h"

namespace trendora::frame {

/// The page's lines in order, the title first; an empty string stands for an empty line.
using PageLines = std::span<const std::string_view>;

/// Writes the page HOME/plugins/settings/`pageName` (HOME from GameWrapper::GetBakkesModPath),
/// whole, then sends "cl_settings_refreshplugins". No folder is created.
/// - Call it in `onLoad`: the host reads the page once `onLoad` has returned, and reports each
///   checkbox, slider or condition whose cvar is not registered by then.
/// @param game the plug-in's game (gameWrapper), for the host folder
/// @param console the plug-in's console (cvarManagerWrapper), for the refresh command
/// @param pageName the page's file name, ending in ".set"
/// @param obsoletePageName an older page of the plug-in to remove first; empty for none
/// @param lines the page, the title first
void WriteSettingsPage(const std::shared_ptr<GameWrapper>& game, const std::shared_ptr<CVarManagerWrapper>& console,
                       std::string_view pageName, std::string_view obsoletePageName, PageLines lines) noexcept;

}  // namespace trendora::frame
