// The console: runs command lines. A command's first word is looked up in the command table (the
// built-in commands and those added with HostConsole::AddCommand), then among the plug-ins' notifiers, then
// among the cvars.
// - `sleep MS` holds the rest of its line for MS milliseconds of host time; held lines run in due
//   order as ticks pass (RunDue).
// - A command fails when its name is unknown, a value is refused, a plug-in cannot be found or
//   loaded, or a host command throws; failures are counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "loader.h"
#include "plugin_calls.h"
#include "registry.h"
#include "trendora/host/console.h"
#include "trendora/host/output.h"
#include "trendora/host/settings_pages.h"

namespace trendora::host {

// What the console asks of the host around it.
class ConsoleHost {
public:
    virtual void Print(Stream stream, std::string_view line) const = 0;
    // Told true when a line someone gave starts to run, false when it is done (HostOptions::answer).
    virtual void TellAnswer(bool starts) = 0;
    virtual bool WriteConfig() = 0;
    virtual void RefreshSettingsPages() = 0;
    virtual const std::vector<SettingsPage>& SettingsPages() const = 0;

protected:
    ~ConsoleHost() = default;
};

class CommandConsole {
public:
    using Handler = std::function<bool(const Command& words)>;  // false: the command failed
    struct Entry {
        std::string help;  // one line
        Handler handler;
    };

    // cfgFolder: where `exec` finds its files (HOME/cfg).
    CommandConsole(ConsoleHost& host, Registry& registry, PluginCalls& calls, const Clock& clock, Loader& loader,
                   std::filesystem::path cfgFolder);

    // false when one of the line's commands that ran now failed. A line run while a script's
    // command runs is the script's too.
    bool Execute(std::string_view line, LineSource source = LineSource::Console);
    // Runs `run` as a line someone gave: what it prints is its answer.
    template <typename Run>
    auto Answer(Run&& run) {
        struct Scope {
            CommandConsole& console;
            explicit Scope(CommandConsole& c) : console(c) { console.TellAnswer(true); }
            ~Scope() { console.TellAnswer(false); }
            Scope(const Scope&) = delete;
            Scope& operator=(const Scope&) = delete;
        } scope(*this);
        return run();
    }
    void Add(const std::string& name, std::string help, Handler handler);
    // The one way a cvar's value changes, whoever changes it (the console, the page, a plug-in's
    // wrapper), with the same notices for each: a number beyond the cvar's bounds is clamped with a
    // notice; text that is not a number is refused with the reason, unless the cvar holds text (its
    // default is not a number), which takes it as it is. Then the value is stored and the
    // value-changed callbacks run. False when refused (the value stays).
    bool SetCvar(const std::shared_ptr<CVarSlot>& cvar, CvarValue value);
    void SetArgumentWords(const std::string& name, std::vector<std::string> words) {
        argumentWords_[name] = std::move(words);
    }
    // Runs the held lines that are due by the host's time now.
    void RunDue();
    std::uint64_t Failed() const { return failed_; }
    std::uint64_t Failed(LineSource source) const { return source == LineSource::Script ? scriptFailed_ : failed_; }
    bool HasHeld() const { return !scheduled_.empty(); }
    const std::map<std::string, Entry, std::less<>>& Commands() const { return commands_; }
    std::vector<std::string> Complete(std::string_view line) const;

private:
    struct Scheduled {
        std::int64_t due;  // microseconds of host time
        std::uint64_t order;
        std::vector<Command> commands;
        LineSource source;
        bool answer;  // held from a line someone gave: still its answer
    };

    bool RunCommands(std::vector<Command> commands, LineSource source);
    bool RunCommand(const Command& command);
    bool RunHostCommand(const std::string& name, const Handler& handler, const Command& command);
    bool RunPluginCommand(const Command& command);
    bool ReadOrSetCvar(const Command& command);
    // "(did you mean A or B?)" with the known names nearest to `name`, or empty.
    std::string Suggest(std::string_view name) const;
    std::vector<std::string> KnownNames() const;
    // The libraries of HOME/plugins whose plug-in is not loaded.
    std::vector<std::string> NotLoaded() const;
    // While no plug-in is loaded (so none of their commands and cvars exist), "; no plug-in is
    // loaded (plugin load NAME loads one: A, B)"; else empty.
    std::string NoPluginHint() const;
    // builtin_commands.cpp: the table of built-in commands, and one handler each.
    void AddBuiltins();
    bool PluginCommand(const Command& words);
    bool ResetCommand(const Command& words);
    bool CvarlistCommand(const Command& words);
    bool SleepCommand(const Command& words);
    bool RefreshPagesCommand(const Command& words);
    bool SettingsPressCommand(const Command& words);
    bool HelpCommand(const Command& words);
    bool FindCommand(const Command& words);
    bool WriteconfigCommand(const Command& words);
    bool ExecCommand(const Command& words);
    void TellAnswer(bool starts);

    ConsoleHost& host_;
    Registry& registry_;
    PluginCalls& calls_;
    const Clock& clock_;
    Loader& loader_;
    const std::filesystem::path cfgFolder_;
    int answering_ = 0;  // Answer calls under way
    std::map<std::string, Entry, std::less<>> commands_;
    std::map<std::string, std::vector<std::string>, std::less<>> argumentWords_;  // completion's
    std::vector<Scheduled> scheduled_;
    std::uint64_t scheduleOrder_ = 0;
    std::optional<std::int64_t> sleep_;  // set by `sleep`: the rest of the line waits that many ms
    std::uint64_t failed_ = 0;
    std::uint64_t scriptFailed_ = 0;
    LineSource running_ = LineSource::Console;  // the source of the commands running now
    // One exec from outside a file runs at most kMaxExecLines lines of exec files, all levels
    // together (a file that execs itself twice would run 2^16 times), and says each limit it meets
    // once.
    static constexpr int kMaxExecDepth = 16;
    static constexpr std::uint64_t kMaxExecLines = 10'000;
    int execDepth_ = 0;            // exec files running one inside another
    std::uint64_t execLines_ = 0;  // lines the outermost exec's files ran so far
    bool execDeepSaid_ = false;
    bool execLinesSaid_ = false;
};

}  // namespace trendora::host
