// The outputs' side of a host: each drawn frame, handed to every sink (pictures, clips, the
// recording, the live view), and the frame drawn last.
// - Handed out by Host::Outputs(); valid while its Host lives. One thread, as the Host.
#pragma once

#include <functional>

#include "trendora/host/canvas.h"

namespace trendora::host {

class Core;

class HostOutputs {
public:
    // Receives every drawn frame, in order, on the thread that draws, right after the plug-ins drew
    // it; the value is valid during the call (copy what is kept).
    using FrameSink = std::function<void(const Frame& frame)>;

    // Adds a sink for every later frame; sinks run in the order they were added.
    void OnFrame(FrameSink sink);
    // The frame drawn last (number 0 and no calls before the first).
    const Frame& LastFrame() const;

private:
    friend class Host;
    explicit HostOutputs(Core& core) : core_(core) {}
    Core& core_;
};

}  // namespace trendora::host
