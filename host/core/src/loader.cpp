/*
 * Takes plug-ins from a file in one of the folders to running code and back. Load resolves a name,
 * checks the file, opens it and checks its record, then adds an entry to loaded_ and runs the
 * plug-in's functions through calls_. Unload runs onUnload, removes the registrations, releases
 * the object and ends in Forget, which drops the entry and so closes the library. Reload is the
 * two in a row. Guests share the list and the scope ids, but have no library. A plug-in's code and
 * record can be used only while its entry holds the library open.
 */
#include "loader.h"

#include <algorithm>
#include <system_error>

#include "process_state.h"
#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::host {

namespace fs = std::filesystem;

bool IsPlainName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string JoinFolders(const std::vector<fs::path>& folders, std::string_view between) {
    std::string joined;
    for (const fs::path& folder : folders) {
        std::error_code error;
        const fs::path absolute = fs::absolute(folder, error);
        if (!joined.empty()) joined += between;
        joined += (error ? folder : absolute.lexically_normal()).string();
    }
    return joined;
}

LoadedPlugin* Loader::Find(std::string_view name) const {
    for (const auto& plugin : loaded_) {
        // An entry in the middle of its unload is passed over, so a nested call by that name
        // cannot start the unload a second time.
        if (!plugin->unloading && text::EqualsIgnoringCase(plugin->name, name)) return plugin.get();
    }
    return nullptr;
}

std::vector<std::string> Loader::Names() const {
    std::vector<std::string> names;
    for (const auto& plugin : loaded_) names.push_back(plugin->name);
    return names;
}

std::string Loader::NameOf(std::uint64_t id) const {
    for (const auto& plugin : loaded_) {
        // Forget resets the scope before it erases the entry; in between, and for an id no longer
        // listed, the result is a form such as "#7".
        if (plugin->scope && plugin->scope->id == id) return plugin->name;
    }
    return "#" + std::to_string(id);
}

namespace {

// The libraries of one folder (files whose name ends in .so), in no particular order.
std::vector<fs::path> LibrariesIn(const fs::path& folder) {
    std::vector<fs::path> libraries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->path().extension() == ".so" && it->is_regular_file(typeError)) libraries.push_back(it->path());
    }
    return libraries;
}

}  // namespace

std::vector<std::string> Loader::Available() const {
    std::vector<std::string> names;
    for (const fs::path& folder : folders_) {
        // Only names from earlier folders are compared, so Foo.so and foo.so in one folder are
        // both listed, while a foo.so in the next folder is hidden by Foo.so.
        const std::size_t earlier = names.size();
        for (const fs::path& library : LibrariesIn(folder)) {
            const std::string name = library.stem().string();
            const auto end = names.begin() + static_cast<std::ptrdiff_t>(earlier);
            if (std::none_of(names.begin(), end,
                             [&](const std::string& seen) { return text::EqualsIgnoringCase(seen, name); })) {
                names.push_back(name);
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

fs::path Loader::FindLibrary(std::string_view name) const {
    for (const fs::path& folder : folders_) {
        for (const fs::path& library : LibrariesIn(folder)) {
            // The first folder with a match wins; between two names of one folder that differ only
            // in case, the directory's own order decides.
            if (text::EqualsIgnoringCase(library.stem().string(), name)) return library;
        }
    }
    return {};
}

Result<> Loader::CheckRecord(const PluginExportRecord* record) {
    if (!record) return Fail("has no exports record; it is not a plug-in");
    if (record->interfaceVersion != frame::kInterfaceVersion) {
        return Fail("is built for plug-in interface " + std::to_string(record->interfaceVersion) +
                    ", this host speaks " + std::to_string(frame::kInterfaceVersion));
    }
    if (!record->createFunction || !record->deleteFunction) {
        return Fail("has an exports record without its create and delete functions");
    }
    return {};
}

bool Loader::Refuse(const std::string& why, bool quiet) {
    failure_ = why;
    if (!quiet) host_.Print(Stream::Notice, "plugin load: " + why);
    return false;
}

Result<> Loader::Reload(std::string_view name) {
    const std::string plugin(name);  // `name` may refer to the entry that goes
    // A library copied over a plug-in may hold another one: its exported class says which.
    const auto className = [this, &plugin] {
        const LoadedPlugin* loaded = Find(plugin);
        // Copied, because the record lies in the library, which Unload closes.
        return loaded && loaded->record && loaded->record->className ? std::string(loaded->record->className)
                                                                     : std::string();
    };
    const std::string before = className();
    if (IsLoaded(plugin)) Unload(plugin, true);
    // A plug-in whose onLoad threw is loaded all the same (the throw is logged).
    if (Load(plugin, true) || IsLoaded(plugin)) {
        // `before` is empty when nothing was loaded or the record gave no class name; there is
        // then nothing to compare with.
        if (const std::string after = className(); !before.empty() && after != before) {
            host_.Print(Stream::Notice, "plugin " + plugin + ": its library now holds another plug-in, " +
                                            Quoted(after) + " where it held " + Quoted(before));
        }
        return {};
    }
    return host::Fail(failure_);
}

bool Loader::Load(std::string_view name, bool quiet) {
    const std::string shown(name);
    if (!IsPlainName(name)) {
        return Refuse(Quoted(shown) + " is not a plug-in name (give the name alone, no path)", quiet);
    }
    const fs::path library = FindLibrary(name);
    if (library.empty())
        return Refuse("no plug-in named " + Quoted(shown) + " in " + JoinFolders(folders_, " or "), quiet);
    // A library cut short would fault inside the loader; the plug-in loaded under this name stays.
    if (const Result<> whole = CheckLibraryFile(library); !whole)
        return Refuse(library.string() + " " + whole.Error(), quiet);
    // The old plug-in goes before the new library opens: without a private copy, dlopen would hand
    // back the file it still has mapped. From here on a failure leaves nothing loaded under this
    // name.
    if (IsLoaded(library.stem().string())) Unload(library.stem().string());

    Result<Library> opened = Library::Open(library, privateCopies_);
    if (!opened) return Refuse(library.string() + " cannot be opened: " + opened.Error(), quiet);
    // Points into the library's own memory: valid while the handle is open, and so unaffected by
    // moving `opened` into the entry.
    const auto* record = static_cast<const PluginExportRecord*>(opened->Symbol("exports"));
    if (const Result<> usable = CheckRecord(record); !usable)
        return Refuse(library.string() + " " + usable.Error(), quiet);

    auto plugin = std::make_unique<LoadedPlugin>();
    plugin->library = std::move(*opened);
    plugin->name = library.stem().string();
    plugin->path = library;
    plugin->record = record;
    plugin->scope = std::make_unique<PluginScope>(plugins_, nextId_++, plugin->name);
    LoadedPlugin* loaded = plugin.get();
    // Listed before the plug-in's functions are called, so that NameOf can already name it.
    // `loaded` stays valid when the vector grows, as only the unique_ptrs move.
    loaded_.push_back(std::move(plugin));
    const std::uint64_t id = loaded->scope->id;

    PluginInstance* instance = nullptr;
    calls_.Call(id, "getPlugin", [&] { instance = record->createFunction(); });
    // `instance` is still null when the call ended before assigning it; a shared pointer that is
    // itself empty is refused too.
    if (!instance || !*instance) {
        Refuse(loaded->name + " made no plug-in object", quiet);
        // getPlugin has been called, so deleteMe is too, and before Forget, which closes the
        // library holding its code.
        calls_.Call(id, "deleteMe", [&] { record->deleteFunction(); });
        Forget(loaded);
        return false;
    }
    loaded->object = *instance;
    // The wrappers get the scope's ticket, not a pointer to it, and are set before onLoad, which
    // may use them.
    loaded->object->cvarManagerWrapper = std::make_shared<CVarManagerWrapper>(loaded->scope->lifeline.Get());
    loaded->object->gameWrapper = std::make_shared<GameWrapper>(loaded->scope->lifeline.Get());
    if (!quiet) {
        host_.Print(Stream::Notice, "loaded " + loaded->name + " (" + (record->displayName ? record->displayName : "") +
                                        " " + (record->versionText ? record->versionText : "") + ")");
    }
    // A plug-in whose onLoad throws stays loaded with what it registered (plugin unload removes it),
    // but the load has failed: --strict ends the run on it.
    const SignalState signals = SignalState::Capture();
    const bool started = calls_.Call(id, "onLoad", [&] { loaded->object->onLoad(); });
    // The host's signals are its own: a plug-in that took one over (ignored SIGTERM, blocked
    // SIGINT) would make it unstoppable.
    if (const std::string changes = signals.Changes(SignalState::Capture()); !changes.empty()) {
        signals.Restore();
        calls_.Fault(id, "onLoad changed signals, the host's own restored: " + changes);
    }
    // Runs the lines sent during onLoad, so that AfterLoad comes after them.
    calls_.Drain();
    host_.AfterLoad();
    return started;
}

Ticket Loader::AddGuest(const std::string& name) {
    if (IsLoaded(name)) RemoveGuest(name);
    auto guest = std::make_unique<LoadedPlugin>();
    guest->name = name;
    guest->scope = std::make_unique<PluginScope>(plugins_, nextId_++, name);
    // Read before the move below, which leaves `guest` null.
    const Ticket scope = guest->scope->lifeline.Get();
    loaded_.push_back(std::move(guest));
    return scope;
}

void Loader::RemoveGuest(const std::string& name) {
    LoadedPlugin* guest = Find(name);
    if (!guest || guest->library) return;
    host_.BeforeRemoval(guest->scope->id);
    registry_.RemoveOwner(guest->scope->id);
    Forget(guest);
}

bool Loader::Unload(std::string_view name, bool quiet) {
    LoadedPlugin* plugin = Find(name);
    if (plugin && !plugin->library) {
        RemoveGuest(plugin->name);
        return true;
    }
    if (!plugin) {
        host_.Print(Stream::Notice, "plugin unload: " + Quoted(name) + " is not loaded");
        return false;
    }
    plugin->unloading = true;
    const std::string unloaded = plugin->name;  // `name` may refer to the entry that goes below
    const std::uint64_t id = plugin->scope->id;
    {
        // Lines the plug-in sends from onUnload run once it is gone.
        const PluginCalls::Hold hold(calls_);
        calls_.Call(id, "onUnload", [&] { plugin->object->onUnload(); });
        host_.BeforeRemoval(id);
        // Callables are destroyed here, while the plug-in's code is still mapped.
        registry_.RemoveOwner(id);
        // The host's reference goes first, while the library that may hold the object's destructor
        // is still open; deleteMe follows, also before Forget closes it.
        calls_.Call(id, "release", [&] { plugin->object.reset(); });
        calls_.Call(id, "deleteMe", [&] { plugin->record->deleteFunction(); });
        host_.Released(unloaded);
        Forget(plugin);
        if (!quiet) host_.Print(Stream::Notice, "unloaded " + unloaded);
    }
    // Outside the block, since the hold has to end before the lines it kept back can run.
    calls_.Drain();
    return true;
}

// `plugin` dangles once this returns, so callers copy the name or id they still need beforehand.
void Loader::Forget(LoadedPlugin* plugin) {
    plugin->scope.reset();  // its ticket is retired: the plug-in's wrappers now refer to nothing
    // The entry goes, and its library is closed with it.
    std::erase_if(loaded_, [plugin](const auto& entry) { return entry.get() == plugin; });
}

void Loader::UnloadAll() {
    while (!loaded_.empty()) {
        LoadedPlugin* last = loaded_.back().get();
        // Unload would not find such an entry, the list would not shrink and the loop would not
        // end.
        if (last->unloading) break;  // cannot happen outside an unload in progress
        Unload(last->name);
    }
}

}  // namespace trendora::host
