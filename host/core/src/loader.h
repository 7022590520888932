// The loader: finds plug-in libraries by base name in HOME/plugins, then in the installed plug-ins'
// folder when the host has one, checks a library and its exported record before trusting it, and
// carries each plug-in through its life: create, onLoad, onUnload, removal of its registrations,
// release, deleteMe, close.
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
    // A plug-in being unloaded has run onUnload and is released; its library is still open.
    virtual void Released(const std::string& name) = 0;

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
    // folders: where the libraries are, in the order they are searched (HOME/plugins first);
    // plugins: what the plug-ins' scopes reach; privateCopies: each library is opened from a copy
    // of its own (library_file.h).
    Loader(std::vector<std::filesystem::path> folders, LoaderHost& host, PluginHost& plugins, PluginCalls& calls,
           Registry& registry, bool privateCopies = false)
        : folders_(std::move(folders)),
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
    // The base names of the libraries in the folders, sorted; a name found in an earlier folder
    // hides the same name (in any case) in a later one.
    std::vector<std::string> Available() const;
    // Where the libraries are looked for, in order.
    const std::vector<std::filesystem::path>& Folders() const { return folders_; }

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

    const std::vector<std::filesystem::path> folders_;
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

// The folders as absolute paths, `between` between two ("A or B").
std::string JoinFolders(const std::vector<std::filesystem::path>& folders, std::string_view between);

}  // namespace trendora::host
