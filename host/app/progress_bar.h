// A progress bar on standard error for long headless runs: only when it is a terminal, and only
// once a run has taken half a second; redrawn at most ten times a second; erased by Finish.
#pragma once

#include <cstdint>

namespace trendora::app {

class ProgressBar {
public:
    explicit ProgressBar(std::uint64_t total, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(std::uint64_t done, double simulatedSeconds);
    void Finish();

private:
    std::uint64_t total_;
    bool enabled_;
    bool shown_ = false;
    std::int64_t start_;
    std::int64_t lastDrawn_ = 0;
};

}  // namespace trendora::app
