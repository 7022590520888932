// The frames' side of a host: its clock (ticks of physics, frames drawn), the game session the
// plug-ins see, the driver that steps it, and the game events fired at the plug-ins.
// - Handed out by Host::Frames(); valid while its Host lives. One thread, as the Host.
// - A frame is its ticks, then the drawing: each drawn frame goes to the outputs (host_outputs.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "trendora/host/session.h"

namespace trendora::host {

class Core;
class PluginWatch;

class HostFrames {
public:
    // Steps the session by one tick of `seconds` simulated time, and fires the game events of that tick.
    using SessionDriver = std::function<void(GameSession& session, double seconds)>;

    // Runs `count` frames: each its ticks then its drawing; a changed plug-in library is looked at
    // after each (HostPlugins::SetWatching).
    void RunFrames(std::uint64_t count);
    void Tick();
    void DrawFrame();
    std::uint64_t TickCount() const;
    std::uint64_t FrameCount() const;
    std::int64_t NowMicroseconds() const;  // simulated time
    int TicksPerSecond() const;            // HostOptions::ticksPerSecond
    int FramesPerSecond() const;           // HostOptions::framesPerSecond

    GameSession& Session();
    void SetSessionDriver(SessionDriver driver);
    // Runs every plug-in hook on the named game function.
    void FireEvent(const std::string& eventName);

private:
    friend class Host;
    HostFrames(Core& core, PluginWatch& watch) : core_(core), watch_(watch) {}
    Core& core_;
    PluginWatch& watch_;
};

}  // namespace trendora::host
