/*
 * Runs a console, cvars, event hooks, drawables and a tick and frame clock for plug-ins opened as
 * shared libraries. Command lines go through Execute to RunCommand, which picks a built-in, a host
 * command, a plug-in notifier or a cvar. Calls into plug-ins go through CallPlugin, which catches
 * what they throw and counts the depth; lines sent meanwhile wait in sent_ until DrainSentCommands
 * finds the depth back at zero. Loops over callbacks raise iterating_, so removals mark entries
 * dead and Compact erases them later. Unloading destroys a plug-in's callables before its library
 * is closed.
 */
#include "trendora/host/host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <system_error>

#include "library_file.h"
#include "scope.h"

namespace trendora::host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPlayerInputEvent = "Function TAGame.PlayerInput_TA.PlayerInput";

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter too: std::tolower is undefined for a negative char.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A plug-in is named by its library's base name; a path of any kind is refused.
bool IsPlainName(std::string_view name) {
    // Dots alone are fine, two in a row are not: "a.b" passes, "a..b" and the empty name are
    // refused.
    return !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// For lists that hold pointers to their entries; a cvar's bindings are held by value, so Compact
// erases those itself.
template <typename Entries>
void EraseDead(Entries& entries) {
    std::erase_if(entries, [](const auto& entry) { return !entry->alive; });
}

}  // namespace

// Writes by length, since a string_view need not end in a zero byte, and flushes each line so that
// it is not lost in a buffer if a plug-in brings the process down next.
void PrintToStandardStreams(Stream stream, std::string_view line) {
    std::FILE* out = stream == Stream::Log ? stdout : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

Host::Host(HostOptions options) : options_(std::move(options)) {
    // Both rates are divisors later (NowMicroseconds, Tick, RunFrames), so zero and negative
    // values are replaced here, once.
    if (options_.ticksPerSecond <= 0) options_.ticksPerSecond = 120;
    if (options_.framesPerSecond <= 0) options_.framesPerSecond = 60;
    if (!options_.output) options_.output = PrintToStandardStreams;
}

// Unloading happens in the destructor's body, while the members are still alive: onUnload may call
// back into the host, and the stored callables must go before their libraries are closed.
Host::~Host() { UnloadAll(); }

// Swallows whatever the output callback throws. CallPlugin prints from its catch blocks, and an
// exception leaving there would skip its decrement and leave pluginDepth_ raised, so that sent
// lines would never run again.
void Host::Print(Stream stream, std::string_view line) const {
    try {
        options_.output(stream, line);
    } catch (...) {
    }
}

// The depth is a counter, not a flag, because calls nest and Unload raises it around several of
// them. An exception ends here as a notice, so the caller goes on and has to judge success by what
// the body left behind, as Load does with `instance`.
template <typename Body>
void Host::CallPlugin(std::uint64_t owner, std::string_view what, Body&& body) {
    ++pluginDepth_;
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        Print(Stream::Notice, "plugin " + PluginName(owner) + ": " + std::string(what) + " threw: " + error.what());
    } catch (...) {
        Print(Stream::Notice, "plugin " + PluginName(owner) + ": " + std::string(what) + " threw");
    }
    --pluginDepth_;
}

// Takes the queue by swapping, so lines sent while these run land in a fresh sent_. They need not
// wait for the whole batch: with A and B queued, if A is a notifier that sends C, RunPluginCommand
// drains again and C runs before B.
void Host::DrainSentCommands() {
    if (pluginDepth_ > 0) return;
    while (!sent_.empty()) {
        std::deque<std::string> lines;
        lines.swap(sent_);
        for (const std::string& line : lines) Execute(line);
    }
}

std::string Host::PluginName(std::uint64_t id) const {
    for (const auto& plugin : plugins_) {
        if (plugin->scope && plugin->scope->id == id) return plugin->name;
    }
    // Reached once the entry or its scope is gone; id 7 is then shown as "#7".
    return "#" + std::to_string(id);
}

// [SECTION] Console

void Host::Execute(std::string_view line) { RunCommands(ParseCommandLine(line)); }

// A second command of the same name replaces the first. RunCommand tests its built-in names
// earlier, and RunCommands takes "sleep" before that, so a handler added under one of those names
// is not reached.
void Host::AddCommand(const std::string& name, const std::string& help, CommandHandler handler) {
    commands_[name] = HostCommand{help, std::move(handler)};
}

// Runs commands in order up to the first sleep, then parks the remainder in scheduled_ and returns
// without blocking. For A, sleep 500, B: A runs now and B is stored as due 500000 microseconds
// from now. Each command must have at least one word.
void Host::RunCommands(std::vector<Command> commands) {
    for (std::size_t index = 0; index < commands.size(); ++index) {
        const Command& command = commands[index];
        if (command[0] != "sleep") {
            RunCommand(command);
            continue;
        }
        long long milliseconds = -1;
        if (command.size() == 2) {
            const std::string& word = command[1];
            // The whole word has to be a number: "5x" parses but stops before the end, so it
            // becomes -1 and is refused below, as is a missing argument.
            const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), milliseconds);
            if (error != std::errc() || end != word.data() + word.size()) milliseconds = -1;
        }
        if (milliseconds < 0 || milliseconds > 86'400'000) {
            Print(Stream::Notice, "sleep: expected milliseconds from 0 to 86400000; the rest of the line is dropped");
            return;
        }
        std::vector<Command> rest(commands.begin() + static_cast<std::ptrdiff_t>(index) + 1, commands.end());
        // A sleep at the end of a line has nothing to delay and schedules nothing. scheduleOrder_
        // keeps remainders with the same due time in the order they were given.
        if (!rest.empty()) {
            scheduled_.push_back({NowMicroseconds() + milliseconds * 1000, scheduleOrder_++, std::move(rest)});
        }
        return;
    }
}

// The first match wins, in this order: built-in names, host commands, notifiers, cvars. A notifier
// therefore hides a cvar of the same name from the console.
void Host::RunCommand(const Command& command) {
    const std::string& name = command[0];
    if (name == "plugin") {
        const std::string sub = command.size() > 1 ? command[1] : "";
        if ((sub == "load" || sub == "unload") && command.size() == 3) {
            sub == "load" ? Load(command[2]) : Unload(command[2]);
        } else if (sub == "list" && command.size() == 2) {
            for (const auto& plugin : plugins_) Print(Stream::Log, plugin->name);
        } else {
            Print(Stream::Notice, "usage: plugin load NAME | plugin unload NAME | plugin list");
        }
        return;
    }
    if (name == "cvarlist") {
        for (const auto& cvar : cvarOrder_) Print(Stream::Log, cvar->Name() + " = " + cvar->Text());
        return;
    }
    if (name == "settings_press") {
        PressButton(command);
        return;
    }
    if (name == "cl_settings_refreshplugins") {
        RefreshSettingsPages();
        return;
    }
    if (const auto found = commands_.find(name); found != commands_.end()) {
        // A copy, because the handler may add a command under its own name and so replace the
        // function that is running.
        const CommandHandler handler = found->second.handler;
        try {
            handler(command);
        } catch (const std::exception& error) {
            Print(Stream::Notice, name + ": " + error.what());
        }
        return;
    }
    if (const auto found = notifiers_.find(name); found != notifiers_.end()) {
        RunPluginCommand(command);
        return;
    }
    if (const auto cvar = FindCvar(name)) {
        if (command.size() == 1) {
            Print(Stream::Log, name + " = " + cvar->Text());
            return;
        }
        // Checked here because SetCvar takes any text. A refused value runs no value-changed
        // callbacks; words after the first value are ignored.
        if (!ParseNumber(command[1])) {
            Print(Stream::Notice, name + ": \"" + command[1] + "\" is not a number; the value stays " + cvar->Text());
            return;
        }
        SetCvar(cvar, command[1]);
        return;
    }
    Print(Stream::Notice, "Unknown command: " + name);
}

// settings_press PAGE CAPTION: what pressing a button of the settings window does: its whole
// command line runs in the console. PAGE is the page's title.
void Host::PressButton(const Command& command) {
    if (command.size() != 3) {
        Print(Stream::Notice, "usage: settings_press \"PAGE TITLE\" CAPTION");
        return;
    }
    for (const SettingsPage& page : pages_) {
        // Titles need not be unique: if one page of this title lacks the button, the search goes
        // on to the next.
        if (page.title != command[1]) continue;
        for (const Widget& widget : page.widgets) {
            // The code is tested first, so fields are read just for buttons: the first is the
            // caption, the second the command line.
            if (widget.code == kButton && widget.fields[0] == command[2]) {
                const std::string line = widget.fields[1];  // the page may be read again meanwhile
                Execute(line);
                return;
            }
        }
    }
    Print(Stream::Notice, "settings_press: no button \"" + command[2] + "\" on a page titled \"" + command[1] + "\"");
}

// The name must be in notifiers_, as RunCommand has checked; the result of find is used unchecked.
// The inner block ends the copy's life before the drain, since a drained line may unload the
// plug-in whose code the callback belongs to.
void Host::RunPluginCommand(const Command& command) {
    {
        const Notifier notifier = notifiers_.find(command[0])->second;  // a copy: the plug-in may register anew
        CallPlugin(notifier.owner, command[0], [&] { notifier.callback(command); });
    }
    DrainSentCommands();
}

// Runs what is due, earliest first and ties by order of scheduling. The minimum is searched anew
// each round because running commands can add entries. A "sleep 0" met here is due at once, so its
// remainder runs within this same loop.
void Host::RunDueCommands() {
    while (true) {
        const std::int64_t now = NowMicroseconds();
        auto due = std::min_element(scheduled_.begin(), scheduled_.end(), [](const Scheduled& a, const Scheduled& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (due == scheduled_.end() || due->due > now) return;
        // Moved out and erased before running: a sleep among these commands appends to scheduled_,
        // which would invalidate `due`.
        std::vector<Command> commands = std::move(due->commands);
        scheduled_.erase(due);
        RunCommands(std::move(commands));
    }
}

// [SECTION] Plug-ins

LoadedPlugin* Host::Find(std::string_view name) const {
    for (const auto& plugin : plugins_) {
        // A plug-in in the middle of unloading counts as not loaded, so a second Unload by name
        // cannot enter it again.
        if (!plugin->unloading && EqualsIgnoringCase(plugin->name, name)) return plugin.get();
    }
    return nullptr;
}

bool Host::IsLoaded(std::string_view name) const { return Find(name) != nullptr; }

std::vector<std::string> Host::LoadedPlugins() const {
    std::vector<std::string> names;
    for (const auto& plugin : plugins_) names.push_back(plugin->name);
    return names;
}

// Finds the library, checks it, replaces a loaded plug-in of the same name, then creates the
// object and calls onLoad. Failures up to the file check leave the old plug-in running; later ones
// come after it was unloaded. True means an object was made, even if onLoad threw.
bool Host::Load(std::string_view name) {
    const std::string shown(name);
    if (!IsPlainName(name)) {
        Print(Stream::Notice, "plugin load: \"" + shown + "\" is not a plug-in name (give the name alone, no path)");
        return false;
    }
    const fs::path folder = options_.home / "plugins";
    fs::path library;
    std::error_code error;
    // Matches without regard to case, so "MyPlugin" finds myplugin.so. The error codes keep a
    // missing or unreadable folder from throwing; it ends in the "no plug-in named" notice.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->path().extension() == ".so" && EqualsIgnoringCase(it->path().stem().string(), name) &&
            it->is_regular_file(typeError)) {
            library = it->path();
            break;
        }
    }
    if (library.empty()) {
        Print(Stream::Notice, "plugin load: no plug-in named \"" + shown + "\" in " + folder.string());
        return false;
    }
    // A library cut short would fault inside the loader; the plug-in loaded under this name stays.
    if (const std::string problem = CheckLibraryFile(library); !problem.empty()) {
        Print(Stream::Notice, "plugin load: " + library.string() + " " + problem);
        return false;
    }
    // The old library has to be closed first: dlopen gives back a library that is still open
    // instead of reading the file anew. The stem is used so that the name is the one the plug-in
    // was listed under.
    if (IsLoaded(library.stem().string())) Unload(library.stem().string());

    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call;
    // RTLD_LOCAL keeps one plug-in's symbols from resolving another's.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        Print(Stream::Notice, "plugin load: " + library.string() + " cannot be opened: " + (why ? why : "unknown"));
        return false;
    }
    // The record lies inside the library, so it may be read just while the handle is open. The
    // version is compared before the function pointers are looked at.
    const auto* record = static_cast<const PluginExportRecord*>(dlsym(handle, "exports"));
    std::string problem;
    if (!record) {
        problem = "has no exports record; it is not a plug-in";
    } else if (record->interfaceVersion != frame::kInterfaceVersion) {
        problem = "is built for plug-in interface " + std::to_string(record->interfaceVersion) + ", this host speaks " +
                  std::to_string(frame::kInterfaceVersion);
    } else if (!record->createFunction || !record->deleteFunction) {
        problem = "has an exports record without its create and delete functions";
    }
    if (!problem.empty()) {
        dlclose(handle);
        Print(Stream::Notice, "plugin load: " + library.string() + " " + problem);
        return false;
    }

    auto plugin = std::make_unique<LoadedPlugin>();
    plugin->name = library.stem().string();
    plugin->path = library;
    plugin->handle = handle;
    plugin->record = record;
    plugin->scope = std::make_shared<PluginScope>(*this, nextPluginId_++, plugin->name);
    LoadedPlugin* loaded = plugin.get();
    // Listed before the first call into the library, so that PluginName can name it if getPlugin
    // throws.
    plugins_.push_back(std::move(plugin));
    const std::uint64_t id = loaded->scope->id;

    PluginInstance* instance = nullptr;
    CallPlugin(id, "getPlugin", [&] { instance = record->createFunction(); });
    // Covers a create function that threw, one that returned null and one that returned an empty
    // instance. The delete function is still called, then the entry and the library go.
    if (!instance || !*instance) {
        Print(Stream::Notice, "plugin load: " + loaded->name + " made no plug-in object");
        CallPlugin(id, "deleteMe", [&] { record->deleteFunction(); });
        Forget(loaded);
        return false;
    }
    loaded->object = *instance;
    // Both wrappers must be in place before onLoad, where the plug-in starts to use them.
    loaded->object->cvarManagerWrapper = std::make_shared<CVarManagerWrapper>(loaded->scope);
    loaded->object->gameWrapper = std::make_shared<GameWrapper>(loaded->scope);
    Print(Stream::Notice, "loaded " + loaded->name + " (" + (record->displayName ? record->displayName : "") + " " +
                              (record->versionText ? record->versionText : "") + ")");
    CallPlugin(id, "onLoad", [&] { loaded->object->onLoad(); });
    DrainSentCommands();
    return true;
}

// Lists an entry with a scope but no library, object or record, so host code can use the same
// wrappers as a plug-in. The null handle is what marks a guest elsewhere. A guest already under
// this name is removed first.
Host::Guest Host::AddGuest(const std::string& name) {
    if (IsLoaded(name)) RemoveGuest(name);
    auto guest = std::make_unique<LoadedPlugin>();
    guest->name = name;
    guest->scope = std::make_shared<PluginScope>(*this, nextPluginId_++, name);
    Guest handles{std::make_shared<CVarManagerWrapper>(guest->scope), std::make_shared<GameWrapper>(guest->scope)};
    plugins_.push_back(std::move(guest));
    return handles;
}

void Host::RemoveGuest(const std::string& name) {
    LoadedPlugin* guest = Find(name);
    // Does nothing for an unknown name or for a real plug-in, which has to go through Unload.
    if (!guest || guest->handle) return;
    RemoveRegistrations(guest->scope->id);
    Forget(guest);
}

// The order is fixed: onUnload runs with the registrations still in place, then these are removed,
// then the host lets go of the object, then deleteMe runs, and Forget closes the library last,
// since each earlier step may run its code.
bool Host::Unload(std::string_view name) {
    LoadedPlugin* plugin = Find(name);
    if (plugin && !plugin->handle) {
        RemoveGuest(plugin->name);
        return true;
    }
    if (!plugin) {
        Print(Stream::Notice, "plugin unload: \"" + std::string(name) + "\" is not loaded");
        return false;
    }
    plugin->unloading = true;
    const std::string unloaded = plugin->name;  // `name` may refer to the entry that goes below
    const std::uint64_t id = plugin->scope->id;
    // Lines the plug-in sends from onUnload run once it is gone.
    ++pluginDepth_;
    CallPlugin(id, "onUnload", [&] { plugin->object->onUnload(); });
    RemoveRegistrations(id);
    CallPlugin(id, "release", [&] { plugin->object.reset(); });
    CallPlugin(id, "deleteMe", [&] { plugin->record->deleteFunction(); });
    Forget(plugin);
    Print(Stream::Notice, "unloaded " + unloaded);
    --pluginDepth_;
    DrainSentCommands();
    return true;
}

void Host::Forget(LoadedPlugin* plugin) {
    plugin->scope.reset();  // the plug-in's wrappers now refer to nothing
    // Copied out because erasing the entry destroys it. The library is closed after that, as the
    // entry's members may still need its code to be destroyed.
    void* handle = plugin->handle;
    std::erase_if(plugins_, [plugin](const auto& entry) { return entry.get() == plugin; });
    if (handle) dlclose(handle);
}

// Unloads the newest first. Find skips an entry that is unloading, so without the break Unload
// would fail on it again and again and the loop would not end.
void Host::UnloadAll() {
    while (!plugins_.empty()) {
        LoadedPlugin* last = plugins_.back().get();
        if (last->unloading) break;  // cannot happen outside an unload in progress
        Unload(last->name);
    }
}

void Host::RemoveRegistrations(std::uint64_t owner) {
    // Callables are destroyed here, while the plug-in's code is still mapped.
    // A cvar goes with the plug-in that registered it, and every binding on it with the cvar.
    for (const auto& cvar : cvarOrder_) {
        const bool removed = cvar->Owner() == owner;
        for (auto& binding : cvar->Bindings()) {
            if (removed || binding.owner == owner) {
                binding.alive = false;
                // Cleared now and not left to Compact, which does nothing while a callback loop is
                // running; the library may be closed before that loop ends.
                binding.callback = nullptr;
            }
        }
        // cvars_ and cvarOrder_ must hold the same cvars. The ordered list is being walked here,
        // so its entries are erased after the loop.
        if (removed) cvars_.Erase(cvar->Name());
    }
    std::erase_if(cvarOrder_, [owner](const auto& cvar) { return cvar->Owner() == owner; });
    std::erase_if(notifiers_, [owner](const auto& entry) { return entry.second.owner == owner; });
    for (auto& drawable : drawables_) {
        if (drawable->owner == owner) {
            drawable->alive = false;
            drawable->callback = nullptr;
        }
    }
    for (auto& hook : hooks_) {
        if (hook->owner == owner) {
            hook->alive = false;
            hook->callback = nullptr;
        }
    }
    Compact();
}

// The callback loops walk by index up to a count taken at their start, so erasing under them would
// shift entries or run past the end. Each loop calls this again after lowering iterating_, and the
// outermost one does the erasing.
void Host::Compact() {
    if (iterating_ > 0) return;
    EraseDead(drawables_);
    EraseDead(hooks_);
    for (const auto& cvar : cvarOrder_) {
        std::erase_if(cvar->Bindings(), [](const CVarSlot::Binding& binding) { return !binding.alive; });
    }
}

// [SECTION] Cvars

std::vector<std::shared_ptr<CVarSlot>> Host::Cvars() const { return cvarOrder_; }

CVarWrapper Host::RegisterCvar(PluginScope& scope, const std::string& name, const std::string& defaultValue,
                               const std::string& description, bool hasMin, float min, bool hasMax, float max) {
    // A weak reference, so a wrapper that outlives the plug-in does not keep its scope alive.
    const std::weak_ptr<PluginScope> owner = scope.weak_from_this();
    // The first registration wins: if A registers x with default 1 and B then with default 5, B
    // gets a wrapper on A's cvar, whose value, limits and owner stay. It also goes when A is
    // unloaded.
    if (auto existing = FindCvar(name)) return CVarWrapper(existing, owner);
    auto cvar = std::make_shared<CVarSlot>(name, description, scope.id, hasMin, min, hasMax, max);
    cvar->Store(defaultValue);
    cvars_.Insert(name, cvar);
    cvarOrder_.push_back(cvar);
    return CVarWrapper(cvar, owner);
}

void Host::BindValueChanged(PluginScope& scope, const std::shared_ptr<CVarSlot>& cvar,
                            CVarWrapper::ValueChanged callback) {
    // Recorded under the plug-in that binds, which need not be the cvar's owner, so either one's
    // removal ends the binding.
    cvar->Bindings().push_back({scope.id, std::move(callback), true});
}

void Host::SetCvar(const std::shared_ptr<CVarSlot>& cvar, std::string_view text) {
    // This `store` always answers true, so the refusal in StoreCvarValue does not apply here; a
    // caller that wants bad text refused must test it first.
    StoreCvarValue(cvar, [text](CVarSlot& slot) {
        slot.Store(text);
        return true;
    });
}

// Stores first, then calls each binding with the old text, so callbacks already see the new value.
// They run even when the value did not change.
void Host::StoreCvarValue(const std::shared_ptr<CVarSlot>& cvar, const std::function<bool(CVarSlot&)>& store) {
    const std::string old = cvar->Text();
    if (!store(*cvar)) {
        Print(Stream::Notice, cvar->Name() + ": the value is not a finite number; it stays " + old);
        return;
    }
    ++iterating_;
    // Index walk: a callback may bind more callbacks, which run from the next set on.
    const std::size_t count = cvar->Bindings().size();
    for (std::size_t index = 0; index < count; ++index) {
        {
            // A copy, since a callback that binds another one can reallocate the vector. It dies
            // with this block, before the drain, which may unload the plug-in its code comes from.
            CVarSlot::Binding binding = cvar->Bindings()[index];
            if (!binding.alive) continue;
            std::weak_ptr<PluginScope> owner;
            for (const auto& plugin : plugins_) {
                // The wrapper handed over carries the scope of the plug-in that bound the
                // callback, not that of the cvar's owner.
                if (plugin->scope && plugin->scope->id == binding.owner) owner = plugin->scope;
            }
            CallPlugin(binding.owner, cvar->Name() + " value-changed callback",
                       [&] { binding.callback(old, CVarWrapper(cvar, owner)); });
        }
        DrainSentCommands();  // removals meanwhile only mark entries: indices stay put
    }
    --iterating_;
    Compact();
}

void Host::RegisterNotifier(PluginScope& scope, const std::string& name, CVarManagerWrapper::Notifier callback,
                            const std::string& description) {
    // The last registration of a name wins and takes over ownership, so unloading the earlier
    // plug-in leaves the notifier in place.
    notifiers_[name] = Notifier{scope.id, description, std::move(callback)};
}

void Host::SendCommand(PluginScope& /*scope*/, const std::string& line) {
    // Queued while plug-in code is on the stack: a line such as "plugin unload" run at once could
    // unmap the very code that sent it.
    if (pluginDepth_ > 0) {
        sent_.push_back(line);
    } else {
        Execute(line);
    }
}

// [SECTION] Drawables and hooks

void Host::RegisterDrawable(PluginScope& scope, GameWrapper::Drawable callback) {
    drawables_.push_back(std::make_shared<Drawable>(Drawable{scope.id, std::move(callback), true}));
}

void Host::UnregisterDrawables(PluginScope& scope) {
    for (auto& drawable : drawables_) {
        // Marked without clearing the callback, because a drawable may unregister itself and its
        // function must outlive the call in progress.
        if (drawable->owner == scope.id) drawable->alive = false;
    }
    Compact();
}

void Host::HookEvent(PluginScope& scope, const std::string& eventName, GameWrapper::EventHook callback) {
    hooks_.push_back(std::make_shared<Hook>(Hook{scope.id, eventName, std::move(callback), true}));
}

void Host::UnhookEvent(PluginScope& scope, const std::string& eventName) {
    for (auto& hook : hooks_) {
        // Ends every hook this plug-in has on the event, however many it registered; other
        // plug-ins' hooks stay.
        if (hook->owner == scope.id && hook->eventName == eventName) hook->alive = false;
    }
    Compact();
}

// Runs matching hooks in the order they were registered. The count is taken first, so a hook added
// meanwhile waits for the next firing, while one unhooked meanwhile is skipped by the alive test.
void Host::FireEvent(const std::string& eventName) {
    ++iterating_;
    const std::size_t count = hooks_.size();
    for (std::size_t index = 0; index < count; ++index) {
        {
            // Holding the entry itself keeps it valid if the callback hooks more events and hooks_
            // reallocates.
            const std::shared_ptr<Hook> hook = hooks_[index];
            if (!hook->alive || hook->eventName != eventName) continue;
            CallPlugin(hook->owner, "hook on " + eventName, [&] { hook->callback(eventName); });
        }
        DrainSentCommands();
    }
    --iterating_;
    Compact();
}

std::size_t Host::DrawableCount() const {
    // Counts live entries, since dead ones can linger until Compact runs.
    return static_cast<std::size_t>(
        std::count_if(drawables_.begin(), drawables_.end(), [](const auto& entry) { return entry->alive; }));
}

std::size_t Host::HookCount(std::string_view eventName) const {
    return static_cast<std::size_t>(std::count_if(hooks_.begin(), hooks_.end(), [eventName](const auto& entry) {
        return entry->alive && entry->eventName == eventName;
    }));
}

std::size_t Host::NotifierCount() const { return notifiers_.size(); }

std::size_t Host::BindingCount() const {
    std::size_t count = 0;
    for (const auto& cvar : cvarOrder_) {
        for (const auto& binding : cvar->Bindings()) count += binding.alive ? 1 : 0;
    }
    return count;
}

// [SECTION] Time and frames

std::int64_t Host::NowMicroseconds() const {
    // Derived from the total tick count, so rounding does not add up: at 120 ticks a second, tick
    // 1 is at 8333 and tick 3 at exactly 25000.
    return static_cast<std::int64_t>(ticks_ * 1'000'000ULL / static_cast<std::uint64_t>(options_.ticksPerSecond));
}

// Time advances first, so commands that have come due run before the driver changes the session;
// input hooks then see the session as the driver left it. Without a local car the event does not
// fire.
void Host::Tick() {
    ++ticks_;
    RunDueCommands();
    if (driver_) driver_(session_, 1.0 / options_.ticksPerSecond);
    if (session_.LocalCar()) FireEvent(kPlayerInputEvent);
}

void Host::DrawFrame() {
    const std::uint64_t frame = frames_++;
    // One pointer for the whole frame, so that begin, drawables and end all reach the same canvas.
    Canvas* canvas = canvas_;
    canvas->BeginFrame(frame);
    ++iterating_;
    const std::size_t count = drawables_.size();
    for (std::size_t index = 0; index < count; ++index) {
        {
            const std::shared_ptr<Drawable> drawable = drawables_[index];
            if (!drawable->alive) continue;
            CallPlugin(drawable->owner, "drawable", [&] { drawable->callback(CanvasWrapper(canvas)); });
        }
        DrainSentCommands();
    }
    --iterating_;
    Compact();
    canvas->EndFrame();
    // Observers run after EndFrame and so see a finished frame; the first frame's number is 0.
    for (const auto& observer : frameObservers_) observer(frame);
}

void Host::RunFrames(std::uint64_t count) {
    const auto tps = static_cast<std::uint64_t>(options_.ticksPerSecond);
    const auto fps = static_cast<std::uint64_t>(options_.framesPerSecond);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Computed from the total so that uneven rates keep step: at 100 ticks and 60 frames a
        // second, the first three frames end at ticks 1, 3 and 5. With fewer ticks than frames a
        // second, some frames run no tick.
        const std::uint64_t ticksByFrameEnd = (frames_ + 1) * tps / fps;
        while (ticks_ < ticksByFrameEnd) Tick();
        DrawFrame();
    }
}

// [SECTION] Settings pages

void Host::RefreshSettingsPages() {
    std::vector<PageProblem> problems;
    // Replaces all pages at once, so references into the old ones end here. Problems are reported
    // as notices and do not stop the refresh.
    pages_ = ReadSettingsFolder(options_.home / "plugins" / "settings", problems);
    for (const PageProblem& problem : problems) {
        Print(Stream::Notice,
              "settings page " + problem.file + ":" + std::to_string(problem.line) + ": " + problem.message);
    }
}

}  // namespace trendora::host
