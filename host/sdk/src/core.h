// The host's inside, composed of its parts; Host is its public face and PluginScope::host its face
// to the SDK wrappers.
// - calls: every call into a plug-in, guarded (plugin_calls.h)
// - registry: what plug-ins register (registry.h)
// - loader: libraries and plug-in lifetimes (loader.h)
// - console: the command table, the sleep scheduler, the built-in commands (command_console.h)
// - clock: ticks and frames (clock.h)
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "command_console.h"
#include "loader.h"
#include "plugin_calls.h"
#include "registry.h"
#include "saved_settings.h"
#include "trendora/host/host.h"

namespace trendora::host {

class Core {
public:
    explicit Core(HostOptions options);
    ~Core();  // unloads every plug-in
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    const HostOptions& Options() const { return options_; }
    void Print(Stream stream, std::string_view line) const;
    // Runs `run` as a line someone gave: what it prints is its answer (HostOptions::answer).
    template <typename Run>
    auto Answer(Run&& run) {
        struct Scope {
            Core& core;
            explicit Scope(Core& c) : core(c) { core.TellAnswer(true); }
            ~Scope() { core.TellAnswer(false); }
            Scope(const Scope&) = delete;
            Scope& operator=(const Scope&) = delete;
        } scope(*this);
        return run();
    }
    bool Answering() const { return answering_ > 0; }
    GameSession& Session() { return session_; }

    // [SECTION] What the SDK wrappers call (scope->host)
    const std::shared_ptr<CVarSlot>& FindCvar(std::string_view name) const { return registry.FindCvar(name); }
    Ticket CvarTicket(std::string_view name) const { return registry.CvarTicket(name); }
    CVarWrapper RegisterCvar(PluginScope& scope, const std::string& name, const std::string& defaultValue,
                             const std::string& description, bool searchable, bool hasMin, float min, bool hasMax,
                             float max, bool save);
    void BindValueChanged(PluginScope& scope, const std::shared_ptr<CVarSlot>& cvar,
                          CVarWrapper::ValueChanged callback);
    // Stores a value with `store` and runs the cvar's value-changed callbacks; `store` answers false
    // when the value cannot be stored (not a finite number).
    void StoreCvarValue(const std::shared_ptr<CVarSlot>& cvar, const std::function<bool(CVarSlot&)>& store);
    void RegisterNotifier(PluginScope& scope, const std::string& name, CVarManagerWrapper::Notifier callback,
                          const std::string& description);
    void SendCommand(PluginScope& scope, const std::string& line);
    void RegisterDrawable(PluginScope& scope, GameWrapper::Drawable callback);
    void UnregisterDrawables(PluginScope& scope);
    void HookEvent(PluginScope& scope, const std::string& eventName, GameWrapper::EventHook callback);
    void UnhookEvent(PluginScope& scope, const std::string& eventName);

    // [SECTION] Plug-in lifetimes
    // Runs before a plug-in's registrations are removed.
    void BeforeRemoval(std::uint64_t owner);
    // Writes the saved settings with the values of every registered cvar to save; false, with a
    // notice, when the file cannot be written.
    bool WriteConfig();
    // Once a run: how many saved values that differ from their defaults were applied, when some were.
    void SaySavedValues();
    // Values for the cvars the plug-in `plugin` registers next, by cvar name: each replaces the
    // default and a saved value at registration (fresh or not), once. A reload keeps them so.
    void KeepValues(const std::string& plugin, const std::map<std::string, std::string>& values);
    void DropKeptValues(const std::string& plugin) { kept_.erase(plugin); }
    // "NAME = VALUE (default D, from MIN to MAX) - DESCRIPTION"
    std::string DescribeCvar(const CVarSlot& cvar) const;

    // [SECTION] Time and frames
    void Tick();
    void DrawFrame();
    void RunFrames(std::uint64_t count);
    void SetSessionDriver(Host::SessionDriver driver) { driver_ = std::move(driver); }
    void OnFrame(Host::FrameSink sink) { frameSinks_.push_back(std::move(sink)); }
    const Frame& LastFrame() const { return canvas_.Current(); }

    // [SECTION] Settings pages
    void RefreshSettingsPages();
    const std::vector<SettingsPage>& SettingsPages() const { return pages_; }

private:
    void TellAnswer(bool starts);

    HostOptions options_;
    int answering_ = 0;
    std::size_t savedApplied_ = 0;  // saved values unlike their defaults applied at registration
    bool savedSaid_ = false;
    std::map<std::string, std::map<std::string, std::string>> kept_;  // by plug-in, then cvar
    GameSession session_;
    SavedSettings saved_;

public:
    Clock clock;
    PluginCalls calls;
    Registry registry;
    Loader loader;
    CommandConsole console;

private:
    Host::SessionDriver driver_;
    Canvas canvas_;
    std::vector<Host::FrameSink> frameSinks_;
    std::vector<SettingsPage> pages_;
};

}  // namespace trendora::host
