// The loader: finds plug-in libraries in HOME/plugins by base name, checks a library and its
// exported record before trusting it, and carries each plug-in through its life: create, onLoad,
// onUnload, removal of its registrations, release, deleteMe, close.
// - Guests (code of the host's own process using the SDK as a plug-in) live in the same list, without
//   a library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library_file.h"
#include "plugin_calls.h"
#include "registry.h"
#include "scope.h"
#include "trendora/entry.h"

namespace trendora::host {

// What the loader asks of the host around it.
class LoaderHost {
public:
    virtual void Print(Stream stream, std::string_view line) const = 0;
    // A plug-in's onLoad has run, and the lines it sent.
    virtual void AfterLoad() = 0;
    // A plug-in's registrations are about to be removed.
    virtual void BeforeRemoval(std::uint64_t owner) = 0;

protected:
    ~LoaderHost() = default;
};

struct LoadedPlugin {
    Library library;   // first: closed last, once nothing of the plug-in is left
    std::string name;  // the library's base name, or the guest's name
    std::filesystem::path path;
    const PluginExportRecord* record = nullptr;
    std::unique_ptr<PluginScope> scope;
    PluginInstance object;  // the host's own copy of the plug-in's shared pointer
    bool unloading = false;
};

class Loader {
public:
    // folder: where the libraries are (HOME/plugins); plugins: what the plug-ins' scopes reach;
    // privateCopies: each library is opened from a copy of its own (library_file.h).
    Loader(std::filesystem::path folder, LoaderHost& host, PluginHost& plugins, PluginCalls& calls, Registry& registry,
           bool privateCopies = false)
        : folder_(std::move(folder)),
          host_(host),
          plugins_(plugins),
          calls_(calls),
          registry_(registry),
          privateCopies_(privateCopies) {}

    // False when the plug-in cannot be loaded, or when its onLoad threw (it stays loaded then).
    bool Load(std::string_view name) { return Load(name, false); }
    bool Unload(std::string_view name) { return Unload(name, false); }
    // Unloads the plug-in when it is loaded and loads its library again, without the notices of
    // either; fails with the reason `plugin load` gives when the library cannot be loaded.
    Result<> Reload(std::string_view name);
    void UnloadAll();  // in reverse load order
    bool IsLoaded(std::string_view name) const { return Find(name) != nullptr; }
    std::vector<std::string> Names() const;  // in load order
    // The name of the plug-in with this scope id, for log lines.
    std::string NameOf(std::uint64_t id) const;
    // The base names of the libraries in HOME/plugins, sorted.
    std::vector<std::string> Available() const;

    // The guest's scope's ticket, for its wrappers.
    Ticket AddGuest(const std::string& name);
    void RemoveGuest(const std::string& name);

private:
    LoadedPlugin* Find(std::string_view name) const;
    std::filesystem::path FindLibrary(std::string_view name) const;
    // Fails saying why a record cannot be used.
    static Result<> CheckRecord(const PluginExportRecord* record);
    void Forget(LoadedPlugin* plugin);
    // Quiet: without the notices of a load or unload done, or why a load failed (a reload says it).
    bool Load(std::string_view name, bool quiet);
    bool Unload(std::string_view name, bool quiet);
    // Keeps why a load failed and says it unless quiet; false.
    bool Refuse(const std::string& why, bool quiet);

    const std::filesystem::path folder_;
    LoaderHost& host_;
    PluginHost& plugins_;
    PluginCalls& calls_;
    Registry& registry_;
    std::vector<std::unique_ptr<LoadedPlugin>> loaded_;  // in load order
    std::uint64_t nextId_ = 1;
    const bool privateCopies_;
    std::string failure_;  // why the last load failed
};

// A plug-in is named by its library's base name; a path of any kind is refused.
bool IsPlainName(std::string_view name);

}  // namespace trendora::host
