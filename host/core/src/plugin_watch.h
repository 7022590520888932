// Watching plug-in libraries: a loaded plug-in whose library in HOME/plugins is replaced (renamed
// over) or rewritten is reloaded once the file has settled, on the host's own thread between frames.
// - The libraries are looked at by polling, every 50 ms at most: no thread, nothing to close. A
//   library reached through a symbolic link is watched where the link points.
// - Settled: unchanged for 200 ms; for a library that is empty or cut short (a linker that made its
//   output and has not written it yet), unchanged for 3 s.
// - A reload keeps the plug-in's cvar values; one notice says how long it took, or why it failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "trendora/host/output.h"

namespace trendora::host {

class Loader;
class Registry;

// What a reload asks of the host around it.
class WatchHost {
public:
    virtual void Print(Stream stream, std::string_view line) const = 0;
    // Values for the cvars the plug-in registers next (by cvar name), replacing defaults and saved
    // values at registration; dropped once the reload is done.
    virtual void KeepValues(const std::string& plugin, const std::map<std::string, std::string>& values) = 0;
    virtual void DropKeptValues(const std::string& plugin) = 0;

protected:
    ~WatchHost() = default;
};

class PluginWatch {
public:
    // folder: where the libraries are (HOME/plugins).
    PluginWatch(std::filesystem::path folder, WatchHost& host, Loader& loader, const Registry& registry)
        : folder_(std::move(folder)), host_(host), loader_(loader), registry_(registry) {}

    // Turned on, the libraries of the loaded plug-ins are watched from how they are now.
    void SetOn(bool on);
    bool On() const { return on_; }
    // Looks at the libraries (every 50 ms at most) and reloads the plug-ins whose library changed
    // and has been still for 200 ms.
    void Look();

private:
    using Clock = std::chrono::steady_clock;
    // What a look at a library file sees; any difference is a change.
    struct Stamp {
        bool exists = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct FileState {
        Stamp seen;
        Clock::time_point changed;
        bool changing = false;  // changed since the plug-in was loaded, not yet still for long enough
    };

    std::filesystem::path LibraryOf(const std::string& plugin) const;
    Stamp StampOf(const std::string& plugin) const;
    // An empty library, or one cut short: most likely still being written.
    bool Unfinished(const std::string& plugin, const Stamp& stamp) const;
    void Reload(const std::string& plugin);

    const std::filesystem::path folder_;
    WatchHost& host_;
    Loader& loader_;
    const Registry& registry_;
    bool on_ = false;
    bool looking_ = false;
    Clock::time_point lastLook_{};
    std::map<std::string, FileState> files_;  // by plug-in name: the loaded ones and those in failed_
    std::set<std::string> failed_;            // reloads that failed: the next change loads them
};

}  // namespace trendora::host
