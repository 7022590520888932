// The plug-ins' side of a host: loads, unloads and lists plug-ins, watches their libraries for new
// builds, lets code of the process take part as a guest, and counts what the plug-ins registered
// (for the validator and tests).
// - Handed out by Host::Plugins(); valid while its Host lives. One thread, as the Host.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pluginsdk/cvar.h"
#include "pluginsdk/game.h"

namespace trendora::host {

class Core;
class PluginWatch;

class HostPlugins {
public:
    // False when the plug-in cannot be loaded, or when its onLoad threw (it stays loaded then).
    bool Load(std::string_view name);
    bool Unload(std::string_view name);
    void UnloadAll();
    bool IsLoaded(std::string_view name) const;
    std::vector<std::string> LoadedPlugins() const;  // in load order

    // A guest is code of the host's own process (a test, a benchmark) that uses the SDK as a plug-in
    // would: it gets its own wrappers, and RemoveGuest removes its registrations as an unload does.
    struct Guest {
        std::shared_ptr<CVarManagerWrapper> cvarManager;
        std::shared_ptr<GameWrapper> game;
    };
    Guest AddGuest(const std::string& name);
    void RemoveGuest(const std::string& name);

    // Watching HOME/plugins: a loaded plug-in whose library is replaced (renamed over) or rewritten
    // is reloaded once the file has settled (its size and time unchanged for 200 ms): unloaded,
    // loaded, its cvars keeping the values they had (also with `fresh`), and one notice says so
    // ("reloaded NAME in 12 ms"). A build that cannot be loaded is reported, and the plug-in stays
    // unloaded until the file changes again. New files are left alone. Frames and console lines
    // look after each frame and line; ReloadChanged looks now.
    void SetWatching(bool on);
    bool Watching() const;
    void ReloadChanged();

    // What the plug-ins registered. The notifiers (their console commands) sorted; the game functions
    // hooked now, sorted and unique.
    std::size_t DrawableCount() const;
    std::size_t HookCount(std::string_view eventName) const;
    std::size_t NotifierCount() const;
    std::size_t BindingCount() const;
    std::vector<std::string> NotifierNames() const;
    std::vector<std::string> HookedEvents() const;

private:
    friend class Host;
    HostPlugins(Core& core, PluginWatch& watch) : core_(core), watch_(watch) {}
    Core& core_;
    PluginWatch& watch_;
};

}  // namespace trendora::host
