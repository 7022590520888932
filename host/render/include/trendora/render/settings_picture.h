// Pictures of the settings window: each page the host has read, drawn as the window shows it with
// the cvars' current values, into "settings-<page file stem>.png".
// - Drawing only calls the canvas; where things go is settings_layout.h.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "trendora/host/canvas.h"
#include "trendora/host/host_cvars.h"
#include "trendora/host/result.h"
#include "trendora/render/font.h"
#include "trendora/render/settings_layout.h"

namespace trendora::render {

// The cvars of a host, as the settings window reads them.
CvarLookup HostCvars(const host::HostCvars& cvars);

// Draws a laid-out page, window background included, from (0, 0).
void DrawSettingsLayout(host::Canvas& canvas, const SettingsLayout& layout);

// The file name of a page's picture: "settings-Z_Trendora_Z.png" for "Z_Trendora_Z.set".
std::string SettingsPictureName(const host::SettingsPage& page);

// Draws every page of cvars.SettingsPages() into the folder, creating it when needed; the report
// names each file written and each failure.
host::Report WriteSettingsPictures(const host::HostCvars& cvars, const std::filesystem::path& folder,
                                   std::shared_ptr<const TextFont> font);

}  // namespace trendora::render
