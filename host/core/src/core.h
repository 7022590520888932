// The host's inside: its parts, composed. Host owns it and hands out views of it; to its parts it
// is what each asks of the host around it (PluginHost for the plug-ins' wrappers, LoaderHost, ConsoleHost).
// - clock_: ticks and frames (clock.h)
// - calls_: every call into a plug-in, guarded (plugin_calls.h)
// - registry_: what plug-ins register (registry.h)
// - loader_: libraries and plug-in lifetimes (loader.h)
// - console_: the command table, the sleep scheduler, the built-in commands (command_console.h)
// - Host's watch: reloads of plug-ins whose library changed (plugin_watch.h)
// Each part holds references to the parts it uses and to its interface here, never to Core.
#pragma once

#include <cstdint>
#include <filesystem>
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
#include "plugin_watch.h"
#include "registry.h"
#include "saved_settings.h"
#include "scope.h"
#include "trendora/host/host_frames.h"
#include "trendora/host/host_options.h"
#include "trendora/host/host_outputs.h"

namespace trendora::host {

class Core final : public PluginHost, public LoaderHost, public ConsoleHost, public WatchHost {
public:
    explicit Core(HostOptions options);
    ~Core();  // unloads every plug-in
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    const HostOptions& Options() const { return options_; }
    void Print(Stream stream, std::string_view line) const override;

    // [SECTION] What the SDK wrappers call (PluginHost)
    const std::filesystem::path& Home() const override { return options_.home; }
    GameSession& Session() override { return session_; }
    Ticket CvarTicket(std::string_view name) const override { return registry_.CvarTicket(name); }
    CVarWrapper RegisterCvar(PluginScope& scope, const std::string& name, const std::string& defaultValue,
                             const std::string& description, bool searchable, bool hasMin, float min, bool hasMax,
                             float max, bool save) override;
    void BindValueChanged(PluginScope& scope, Ticket cvar, CVarWrapper::ValueChanged callback) override;
    void SetCvarValue(Ticket cvar, CvarValue value) override;
    void RegisterNotifier(PluginScope& scope, const std::string& name, CVarManagerWrapper::Notifier callback,
                          const std::string& description) override;
    void SendCommand(const std::string& line) override { calls_.Send(line); }
    void RegisterDrawable(PluginScope& scope, GameWrapper::Drawable callback) override;
    void UnregisterDrawables(PluginScope& scope) override;
    void HookEvent(PluginScope& scope, const std::string& eventName, GameWrapper::EventHook callback) override;
    void UnhookEvent(PluginScope& scope, const std::string& eventName) override;

    // [SECTION] Plug-in lifetimes (LoaderHost)
    // Once a run: which saved values that differ from their defaults were applied, when some were.
    void AfterLoad() override;
    // Keeps the values of the plug-in's cvars to save, and writes the file when they changed.
    void BeforeRemoval(std::uint64_t owner) override;
    void Released(const std::string& name) override {
        if (options_.released) options_.released(name);
    }

    // [SECTION] What the console asks (ConsoleHost)
    void TellAnswer(bool starts) override;
    // Writes the saved settings with the values of every registered cvar to save; false, with a
    // notice, when the file cannot be written.
    bool WriteConfig() override;
    void RefreshSettingsPages() override;
    const std::vector<SettingsPage>& SettingsPages() const override { return pages_; }

    // [SECTION] Reloads (WatchHost)
    void KeepValues(const std::string& plugin, const std::map<std::string, std::string>& values) override;
    void DropKeptValues(const std::string& plugin) override { kept_.erase(plugin); }

    // [SECTION] Time and frames
    void Tick();
    void DrawFrame();
    void RunFrames(std::uint64_t count);
    void SetSessionDriver(HostFrames::SessionDriver driver) { driver_ = std::move(driver); }
    void OnFrame(HostOutputs::FrameSink sink) { frameSinks_.push_back(std::move(sink)); }
    const Frame& LastFrame() const { return canvas_.Current(); }

private:
    // The owner and its views reach the parts themselves.
    friend class Host;
    friend class HostConsole;
    friend class HostCvars;
    friend class HostPlugins;
    friend class HostFrames;
    friend class HostOutputs;

    HostOptions options_;
    std::map<std::string, std::string> savedApplied_;  // saved values unlike their defaults, applied
    bool savedSaid_ = false;
    std::map<std::string, std::map<std::string, std::string>> kept_;  // by plug-in, then cvar
    GameSession session_;
    SavedSettings saved_;

    Clock clock_;
    PluginCalls calls_;
    Registry registry_;
    Loader loader_;
    CommandConsole console_;

    HostFrames::SessionDriver driver_;
    Canvas canvas_;
    std::vector<HostOutputs::FrameSink> frameSinks_;
    std::vector<SettingsPage> pages_;
    // Each page file's version when the host started (not read yet) or last read it, by name:
    // what a read reports of it (RefreshSettingsPages).
    struct PageSeen {
        PageVersion version;
        bool read = false;
    };
    std::map<std::string, PageSeen> pagesSeen_;
    std::filesystem::path SettingsFolder() const { return options_.home / "plugins" / "settings"; }
};

}  // namespace trendora::host
