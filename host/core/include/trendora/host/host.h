// The development host: loads plug-in libraries through their exported record, keeps cvars, runs
// console command lines, steps a game session and draws frames: each frame's canvas calls become
// one Frame value, handed to every frame sink (pictures, clips, the recording, the live view).
// - One Host at a time per process holds a given plug-in library (libraries are process-wide).
// - One thread: every Host of a process, the calls into its plug-ins and every SDK wrapper run on
//   one thread at a time. Nothing here locks; the tables wrappers find host objects in (cvars,
//   plug-ins' scopes) are the process's, shared by all its hosts.
// - A Host must go before the process exits, not with the static objects at exit: the loaded
//   libraries' own static objects are destroyed first then, and unloading after them is undefined.
// - Every call into a plug-in is guarded: what it throws is logged with its name and the host goes on.
// - A command line a plug-in sends while the host is calling into it runs right after that call.
// - Cvars registered with the save flag keep their values in HOME/cfg/config.cfg (saved when their
//   plug-in is unloaded, and by `writeconfig`); a saved value replaces the default at registration.
// - While watching, a loaded plug-in whose library is replaced or rewritten is reloaded between
//   frames, its cvars keeping their values (SetWatching).
// Inside (host/core/src), Host composes the loader, the registry, the command console and the clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pluginsdk/canvas.h"
#include "pluginsdk/cvar.h"
#include "pluginsdk/game.h"
#include "trendora/host/canvas.h"
#include "trendora/host/console.h"
#include "trendora/host/cvars.h"
#include "trendora/host/output.h"
#include "trendora/host/session.h"
#include "trendora/host/settings_pages.h"

namespace trendora::host {

struct HostOptions {
    std::filesystem::path home;  // host folder: plug-ins in home/plugins, pages in home/plugins/settings
    int ticksPerSecond = 120;    // physics ticks of simulated time
    int framesPerSecond = 60;    // frames drawn per simulated second
    int screenWidth = 1920;      // the screen the plug-ins draw on, in pixels
    int screenHeight = 1080;
    TextMetrics textMetrics = MonospaceMetrics;  // what GetStringSize answers the plug-ins (at scale 1)
    OutputSink output = PrintToStandardStreams;
    AnswerSink answer;
    // Told each time the host catches a plug-in's fault, with the notice it prints for it: a call that
    // threw ("plugin NAME: onLoad threw: WHAT"), signals or the locale changed (and undone). The host's
    // own record of a plug-in's faults, whatever the plug-ins log.
    std::function<void(std::string_view notice)> fault;
    // Told when a plug-in being unloaded has run onUnload and been released (deleteMe), its
    // library still open: what it started should have ended by now.
    std::function<void(std::string_view name)> released;
    // The plug-ins start from their defaults: saved values are not applied, and unloading leaves
    // HOME/cfg/config.cfg as it is (`writeconfig` still writes it).
    bool fresh = false;
    // Each plug-in library is loaded from a copy of its own, so a build written over the file in
    // HOME/plugins (in place, as cp writes) never changes code that runs.
    bool privateCopies = false;
    // Where `plugin load` looks after home/plugins when set: the installed plug-ins
    // (PREFIX/lib/trendora/plugins), for a host whose home holds only the author's own.
    std::filesystem::path installedPlugins;
};

class Core;
class PluginWatch;

class Host {
public:
    // False: the command failed (the handler has said why); it counts among FailedCommands.
    using CommandHandler = std::function<bool(const Command& words)>;
    // Receives every drawn frame, in order, on the thread that draws, right after the plug-ins drew
    // it; the value is valid during the call (copy what is kept).
    using FrameSink = std::function<void(const Frame& frame)>;
    // Steps the session by one tick of `seconds` simulated time, and fires the game events of that tick.
    using SessionDriver = std::function<void(GameSession& session, double seconds)>;

    explicit Host(HostOptions options);
    ~Host();  // unloads every plug-in, in reverse load order
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // [SECTION] Console
    // Runs a line as typed into the console; false when one of its commands failed.
    bool Execute(std::string_view line, LineSource source = LineSource::Console);
    // Adds a command to the console's table, beside the built-in ones (sim_*, quit, ...); a plug-in's
    // notifier of the same name is not reached while it is there.
    void AddCommand(const std::string& name, const std::string& help, CommandHandler handler);
    // The words a command's first argument is one of (sim_mode's modes): completion offers them.
    void SetArgumentWords(const std::string& name, std::vector<std::string> words);
    void Print(Stream stream, std::string_view line) const;
    // Completion for the console line `line` (the text up to the cursor): the full candidates for
    // its last word (possibly empty), sorted and unique.
    std::vector<std::string> Complete(std::string_view line) const;
    // How many commands have failed so far (unknown names, refused values, plug-ins that cannot be
    // found or loaded or whose onLoad threw, bad exec names, host commands that refused), commands run later through
    // `sleep` included; of every source, or of scripts only.
    std::uint64_t FailedCommands() const;
    std::uint64_t FailedScriptCommands() const;
    // True while commands held by `sleep` wait for their time.
    bool HasHeldCommands() const;

    // [SECTION] Plug-ins
    // False when the plug-in cannot be loaded, or when its onLoad threw (it stays loaded then).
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
    // Watching HOME/plugins: a loaded plug-in whose library is replaced (renamed over) or rewritten
    // is reloaded once the file has settled (its size and time unchanged for 200 ms): unloaded,
    // loaded, its cvars keeping the values they had (also with `fresh`), and one notice says so
    // ("reloaded NAME in 12 ms"). A build that cannot be loaded is reported, and the plug-in stays
    // unloaded until the file changes again. New files are left alone. RunFrames and Execute look
    // after each frame and line; ReloadChanged looks now.
    void SetWatching(bool on);
    bool Watching() const;
    void ReloadChanged();

    // [SECTION] Cvars
    // The cvar of that name, or an empty pointer; valid until cvars are next added or removed.
    const std::shared_ptr<CVarSlot>& FindCvar(std::string_view name) const;
    // The ticket SDK wrappers name the cvar of that name by, or the empty ticket: CVarWrapper(ticket,
    // {}) reads it as a plug-in would (and cannot set it).
    Ticket CvarTicket(std::string_view name) const;
    std::vector<std::shared_ptr<CVarSlot>> Cvars() const;  // in registration order
    // What the cvar of that name was registered with (default text, flags); none for an unknown name.
    std::optional<CvarRegistration> Registration(std::string_view cvarName) const;
    // Sets a cvar as the console does, with its notices (a value that is no number refused, one
    // outside the bounds clamped), and runs its value-changed callbacks; false when refused.
    bool SetCvar(const std::shared_ptr<CVarSlot>& cvar, std::string_view text);
    // Writes the saved settings file now (HOME/cfg/config.cfg); false, with a notice, when it cannot.
    bool WriteConfig();

    // [SECTION] Time, game and frames
    void RunFrames(std::uint64_t count);
    void Tick();
    void DrawFrame();
    std::uint64_t Ticks() const;
    std::uint64_t Frames() const;
    std::int64_t NowMicroseconds() const;
    const HostOptions& Options() const;
    GameSession& Session();
    void SetSessionDriver(SessionDriver driver);
    // Runs every plug-in hook on the named game function.
    void FireEvent(const std::string& eventName);
    // Adds a sink for every later frame; sinks run in the order they were added.
    void OnFrame(FrameSink sink);
    // The frame drawn last (number 0 and no calls before the first).
    const Frame& LastFrame() const;

    // [SECTION] Settings pages
    void RefreshSettingsPages();
    const std::vector<SettingsPage>& SettingsPages() const;

    // [SECTION] Registrations, for the validator and tests
    std::size_t DrawableCount() const;
    std::size_t HookCount(std::string_view eventName) const;
    std::size_t NotifierCount() const;
    std::size_t BindingCount() const;
    // The plug-ins' console commands, sorted; the game functions hooked now, sorted and unique.
    std::vector<std::string> NotifierNames() const;
    std::vector<std::string> HookedEvents() const;

private:
    std::unique_ptr<Core> core_;
    std::unique_ptr<PluginWatch> watch_;  // goes first: it refers to the core
};

}  // namespace trendora::host
