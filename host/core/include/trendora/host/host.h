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
//   frames, its cvars keeping their values (HostPlugins::SetWatching).
// Host owns the parts and hands out a view for each kind of user: the console's side (host_console.h),
// the cvars' (host_cvars.h), the plug-ins' (host_plugins.h), the frames' (host_frames.h) and the
// outputs' (host_outputs.h). Code that uses one side takes that view and includes its header alone.
// Inside (host/core/src), Host composes the loader, the registry, the command console and the clock.
#pragma once

#include <memory>

#include "trendora/host/host_console.h"
#include "trendora/host/host_cvars.h"
#include "trendora/host/host_frames.h"
#include "trendora/host/host_options.h"
#include "trendora/host/host_outputs.h"
#include "trendora/host/host_plugins.h"

namespace trendora::host {

class Core;
class PluginWatch;

class Host {
public:
    explicit Host(HostOptions options);
    ~Host();  // unloads every plug-in, in reverse load order
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    HostConsole& Console() { return console_; }
    const HostConsole& Console() const { return console_; }
    HostCvars& Cvars() { return cvars_; }
    const HostCvars& Cvars() const { return cvars_; }
    HostPlugins& Plugins() { return plugins_; }
    const HostPlugins& Plugins() const { return plugins_; }
    HostFrames& Frames() { return frames_; }
    const HostFrames& Frames() const { return frames_; }
    HostOutputs& Outputs() { return outputs_; }
    const HostOutputs& Outputs() const { return outputs_; }
    const HostOptions& Options() const;

private:
    std::unique_ptr<Core> core_;
    std::unique_ptr<PluginWatch> watch_;  // goes first: it refers to the core
    HostConsole console_;
    HostCvars cvars_;
    HostPlugins plugins_;
    HostFrames frames_;
    HostOutputs outputs_;
};

}  // namespace trendora::host
