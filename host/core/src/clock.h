// Host time: physics ticks and drawn frames of simulated time. Ticks run ahead of frames: by the end
// of frame N (counting from 1), N * ticksPerSecond / framesPerSecond ticks have run.
#pragma once

#include <cstdint>

namespace trendora::host {

class Clock {
public:
    Clock(int ticksPerSecond, int framesPerSecond)
        : ticksPerSecond_(ticksPerSecond > 0 ? ticksPerSecond : 120),
          framesPerSecond_(framesPerSecond > 0 ? framesPerSecond : 60) {}

    int TicksPerSecond() const { return ticksPerSecond_; }
    int FramesPerSecond() const { return framesPerSecond_; }
    std::uint64_t Ticks() const { return ticks_; }
    std::uint64_t Frames() const { return frames_; }
    double TickSeconds() const { return 1.0 / ticksPerSecond_; }

    std::int64_t NowMicroseconds() const {
        return static_cast<std::int64_t>(ticks_ * 1'000'000ULL / static_cast<std::uint64_t>(ticksPerSecond_));
    }

    void CountTick() { ++ticks_; }
    // The number of the frame that begins.
    std::uint64_t CountFrame() { return frames_++; }
    // Whether the next frame still waits for a tick.
    bool TickDueBeforeNextFrame() const {
        return ticks_ < (frames_ + 1) * static_cast<std::uint64_t>(ticksPerSecond_) /
                            static_cast<std::uint64_t>(framesPerSecond_);
    }

private:
    int ticksPerSecond_;
    int framesPerSecond_;
    std::uint64_t ticks_ = 0;
    std::uint64_t frames_ = 0;
};

}  // namespace trendora::host
