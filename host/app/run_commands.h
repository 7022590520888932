// The program's own console commands, beside the host's built-in ones: `quit` and `exit`, which end
// every mode the same way (at the prompt, from a piped line, --exec or the page), and `watch`.
#pragma once

#include <filesystem>
#include <functional>

#include "trendora/host/host_console.h"
#include "trendora/host/host_plugins.h"

namespace trendora::app {

// `quit` calls `quit`; `watch` reports the folder HOME/plugins it watches.
void AddRunCommands(host::HostConsole& console, host::HostPlugins& plugins, const std::filesystem::path& home,
                    std::function<void()> quit);

}  // namespace trendora::app
