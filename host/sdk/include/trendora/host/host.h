// The development host: loads plug-in libraries through their exported record, keeps cvars, runs
// console command lines, steps a game session and draws frames on a canvas.
// - One Host at a time per process holds a given plug-in library (libraries are process-wide).
// - A Host must go before the process exits, not with the static objects at exit: the loaded
//   libraries' own static objects are destroyed first then, and unloading after them is undefined.
// - Every call into a plug-in is guarded: what it throws is logged with its name and the host goes on.
// - A command line a plug-in sends while the host is calling into it runs right after that call.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pluginsdk/canvas.h"
#include "pluginsdk/cvar.h"
#include "pluginsdk/game.h"
#include "trendora/host/canvas.h"
#include "trendora/host/console.h"
#include "trendora/host/cvars.h"
#include "trendora/host/name_map.h"
#include "trendora/host/session.h"
#include "trendora/host/settings_pages.h"

namespace trendora::host {

enum class Stream {
    Log,     // plug-in log lines and answers to typed commands: standard output
    Notice,  // the host's own notices and errors: standard error
};

using OutputSink = std::function<void(Stream stream, std::string_view line)>;

// Writes Log lines to standard output and Notice lines to standard error.
void PrintToStandardStreams(Stream stream, std::string_view line);

struct HostOptions {
    std::filesystem::path home;  // host folder: plug-ins in home/plugins, pages in home/plugins/settings
    int ticksPerSecond = 120;    // physics ticks of simulated time
    int framesPerSecond = 60;    // frames drawn per simulated second
    OutputSink output = PrintToStandardStreams;
};

class PluginScope;
struct LoadedPlugin;

class Host {
public:
    using CommandHandler = std::function<void(const Command& words)>;
    using FrameObserver = std::function<void(std::uint64_t frame)>;
    // Steps the session by one tick of `seconds` simulated time.
    using SessionDriver = std::function<void(GameSession& session, double seconds)>;

    explicit Host(HostOptions options);
    ~Host();  // unloads every plug-in, in reverse load order
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // [SECTION] Console
    // Runs a line as typed into the console.
    void Execute(std::string_view line);
    // Adds a host command (sim_*, quit, ...); plug-ins' notifiers take precedence over none of them.
    void AddCommand(const std::string& name, const std::string& help, CommandHandler handler);
    void Print(Stream stream, std::string_view line) const;

    // [SECTION] Plug-ins
    bool Load(std::string_view name);
    bool Unload(std::string_view name);
    void UnloadAll();
    bool IsLoaded(std::string_view name) const;
    // A guest is code of the host's own process (a test, a benchmark) that uses the SDK as a plug-in
    // would: it gets its own wrappers, and RemoveGuest removes its registrations as an unload does.
    struct Guest {
        std::shared_ptr<CVarManagerWrapper> cvarManager;
        std::shared_ptr<GameWrapper> game;
    };
    Guest AddGuest(const std::string& name);
    void RemoveGuest(const std::string& name);
    std::vector<std::string> LoadedPlugins() const;

    // [SECTION] Cvars
    // The cvar of that name, or an empty pointer; valid until cvars are next added or removed.
    const std::shared_ptr<CVarSlot>& FindCvar(std::string_view name) const {
        const std::shared_ptr<CVarSlot>* found = cvars_.Find(name);
        return found ? *found : kNoCvar;
    }
    std::vector<std::shared_ptr<CVarSlot>> Cvars() const;  // in registration order
    // Sets a cvar as the console does and runs its value-changed callbacks.
    void SetCvar(const std::shared_ptr<CVarSlot>& cvar, std::string_view text);

    // [SECTION] Time, game and frames
    void RunFrames(std::uint64_t count);
    void Tick();
    void DrawFrame();
    std::uint64_t Ticks() const { return ticks_; }
    std::uint64_t Frames() const { return frames_; }
    std::int64_t NowMicroseconds() const;
    const HostOptions& Options() const { return options_; }
    GameSession& Session() { return session_; }
    void SetSessionDriver(SessionDriver driver) { driver_ = std::move(driver); }
    void FireEvent(const std::string& eventName);
    // The canvas frames are drawn on; null goes back to the host's own recording canvas.
    void SetCanvas(Canvas* canvas) { canvas_ = canvas ? canvas : &ownCanvas_; }
    Canvas* CurrentCanvas() const { return canvas_; }
    void AddFrameObserver(FrameObserver observer) { frameObservers_.push_back(std::move(observer)); }

    // [SECTION] Settings pages
    void RefreshSettingsPages();
    const std::vector<SettingsPage>& SettingsPages() const { return pages_; }

    // [SECTION] Registrations, for the validator and tests
    std::size_t DrawableCount() const;
    std::size_t HookCount(std::string_view eventName) const;
    std::size_t NotifierCount() const;
    std::size_t BindingCount() const;

    // Called by the SDK wrappers of a plug-in's scope.
    CVarWrapper RegisterCvar(PluginScope& scope, const std::string& name, const std::string& defaultValue,
                             const std::string& description, bool hasMin, float min, bool hasMax, float max);
    void BindValueChanged(PluginScope& scope, const std::shared_ptr<CVarSlot>& cvar,
                          CVarWrapper::ValueChanged callback);
    void RegisterNotifier(PluginScope& scope, const std::string& name, CVarManagerWrapper::Notifier callback,
                          const std::string& description);
    void SendCommand(PluginScope& scope, const std::string& line);
    void RegisterDrawable(PluginScope& scope, GameWrapper::Drawable callback);
    void UnregisterDrawables(PluginScope& scope);
    void HookEvent(PluginScope& scope, const std::string& eventName, GameWrapper::EventHook callback);
    void UnhookEvent(PluginScope& scope, const std::string& eventName);
    void StoreCvarValue(const std::shared_ptr<CVarSlot>& cvar, const std::function<bool(CVarSlot&)>& store);

private:
    struct Notifier {
        std::uint64_t owner;
        std::string description;
        CVarManagerWrapper::Notifier callback;
    };
    struct HostCommand {
        std::string help;
        CommandHandler handler;
    };
    struct Drawable {
        std::uint64_t owner;
        GameWrapper::Drawable callback;
        bool alive = true;
    };
    struct Hook {
        std::uint64_t owner;
        std::string eventName;
        GameWrapper::EventHook callback;
        bool alive = true;
    };
    struct Scheduled {
        std::int64_t due;  // microseconds of host time
        std::uint64_t order;
        std::vector<Command> commands;
    };

    void RunCommands(std::vector<Command> commands);
    void RunCommand(const Command& command);
    void RunPluginCommand(const Command& command);
    void PressButton(const Command& command);
    void RunDueCommands();
    void DrainSentCommands();
    LoadedPlugin* Find(std::string_view name) const;
    void Forget(LoadedPlugin* plugin);
    std::string PluginName(std::uint64_t id) const;
    void RemoveRegistrations(std::uint64_t owner);
    void Compact();
    // Calls into a plug-in: catches what it throws, then runs the command lines it sent.
    // Calls into a plug-in and catches what it throws. The command lines it sends wait for
    // DrainSentCommands, which each caller runs once it holds none of the plug-in's callables.
    template <typename Body>
    void CallPlugin(std::uint64_t owner, std::string_view what, Body&& body);

    HostOptions options_;
    GameSession session_;
    SessionDriver driver_;
    RecordingCanvas ownCanvas_;
    Canvas* canvas_ = &ownCanvas_;
    std::vector<FrameObserver> frameObservers_;

    std::vector<std::unique_ptr<LoadedPlugin>> plugins_;  // in load order
    std::uint64_t nextPluginId_ = 1;

    // Looked up by name some forty times a frame: found by a view of the name, without a copy.
    NameMap<std::shared_ptr<CVarSlot>> cvars_;
    static inline const std::shared_ptr<CVarSlot> kNoCvar;
    std::vector<std::shared_ptr<CVarSlot>> cvarOrder_;
    std::map<std::string, Notifier, std::less<>> notifiers_;
    std::map<std::string, HostCommand, std::less<>> commands_;
    std::vector<std::shared_ptr<Drawable>> drawables_;
    std::vector<std::shared_ptr<Hook>> hooks_;
    int iterating_ = 0;  // > 0 while callback lists are walked; removals only mark entries then

    int pluginDepth_ = 0;
    std::deque<std::string> sent_;
    std::vector<Scheduled> scheduled_;
    std::uint64_t scheduleOrder_ = 0;

    std::uint64_t ticks_ = 0;
    std::uint64_t frames_ = 0;
    std::vector<SettingsPage> pages_;
};

}  // namespace trendora::host
