// What a Host is made with: its folder, its clock's rates, its screen, where its lines go, and the
// switches a run sets once (fresh values, private copies, the installed plug-ins).
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "trendora/host/canvas.h"
#include "trendora/host/output.h"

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

}  // namespace trendora::host
