/*
 * Draws one status line on standard error and keeps redrawing it in place. The constructor notes
 * the start time, Update compares the clock with it to decide whether to draw and to estimate the
 * time left, and Finish wipes the line.
 */
#include "progress_bar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "trendora/host/cvars.h"
#include "trendora/host/numbers.h"

namespace trendora::app {
namespace {

std::int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// A total of zero turns the bar off, so Update never divides by zero.
ProgressBar::ProgressBar(std::uint64_t total, bool enabled)
    : total_(total), enabled_(enabled && total > 0), start_(NowMilliseconds()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::uint64_t done, double simulatedSeconds) {
    if (!enabled_) return;
    const std::int64_t now = NowMilliseconds();
    if (now - start_ < 500 || now - lastDrawn_ < 100) return;
    lastDrawn_ = now;
    shown_ = true;
    constexpr std::uint64_t kCells = 30;
    // Whole-number division rounds down: 50 of 200 frames fills 7 of 30 cells, and the last cell
    // fills only when done reaches the total.
    const std::uint64_t filled = done * kCells / total_;
    char bar[kCells + 1];
    for (std::uint64_t i = 0; i < kCells; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kCells] = '\0';
    // Time left at the pace so far.
    const double elapsed = static_cast<double>(now - start_) / 1000.0;
    // 50 of 200 frames in 2 s leaves 2 * 150 / 50 = 6 s. A done above the total would wrap the
    // unsigned subtraction.
    const double left = done > 0 ? elapsed * static_cast<double>(total_ - done) / static_cast<double>(done) : 0.0;
    const auto leftSeconds = static_cast<unsigned long long>(std::max(0, host::SaturatingInt(std::round(left))));
    std::fprintf(stderr, "\r\033[K[%s] %3llu%%  frame %llu/%llu  %.1f s of game time  %llu:%02llu left", bar,
                 static_cast<unsigned long long>(done * 100 / total_), static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total_), simulatedSeconds, leftSeconds / 60, leftSeconds % 60);
    std::fflush(stderr);
}

void ProgressBar::Finish() {
    if (!shown_) return;
    // Makes a second call, such as the destructor's after an explicit Finish, do nothing.
    shown_ = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

}  // namespace trendora::app
