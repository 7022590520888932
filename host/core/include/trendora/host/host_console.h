// The console's side of a host: runs lines as typed, completes them, takes the program's own
// commands beside the built-in ones, prints notices and counts the commands that failed.
// - Handed out by Host::Console(); valid while its Host lives. One thread, as the Host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "trendora/host/console.h"
#include "trendora/host/output.h"

namespace trendora::host {

class Core;
class PluginWatch;

class HostConsole {
public:
    // False: the command failed (the handler has said why); it counts among FailedCommands.
    using CommandHandler = std::function<bool(const Command& words)>;

    // Runs a line as typed into the console; false when one of its commands failed. A plug-in the
    // line loaded is watched from how its library is now.
    bool Execute(std::string_view line, LineSource source = LineSource::Console);
    // Adds a command to the console's table, beside the built-in ones (sim_*, quit, ...); a plug-in's
    // notifier of the same name is not reached while it is there.
    void AddCommand(const std::string& name, const std::string& help, CommandHandler handler);
    // The words a command's first argument is one of (sim_mode's modes): completion offers them.
    void SetArgumentWords(const std::string& name, std::vector<std::string> words);
    void Print(Stream stream, std::string_view line) const;
    // Runs `run` as a line someone gave, as Execute runs one: what it prints is the answer.
    // HostOptions::answer is told when the outermost answer starts and ends, however they nest.
    void Answer(const std::function<void()>& run);
    // Completion for the console line `line` (the text up to the cursor): the full candidates for
    // its last word (possibly empty), sorted and unique.
    std::vector<std::string> Complete(std::string_view line) const;
    // How many commands have failed so far (unknown names, refused values, plug-ins that cannot be
    // found or loaded or whose onLoad threw, bad exec names, host commands that refused), commands run
    // later through `sleep` included; of every source, or of scripts only.
    std::uint64_t FailedCommands() const;
    std::uint64_t FailedScriptCommands() const;
    // True while commands held by `sleep` wait for their time.
    bool HasHeldCommands() const;

private:
    friend class Host;
    HostConsole(Core& core, PluginWatch& watch) : core_(core), watch_(watch) {}
    Core& core_;
    PluginWatch& watch_;
};

}  // namespace trendora::host
