// What the plug-ins and the host print during a validation run: counted, and the last lines kept
// for a failure report; and the faults the host records (a call into a plug-in that threw), never
// read from the words of a line.
// - Lines may also be passed on (a check's child process hands them to its parent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "trendora/host/output.h"

namespace trendora::validate {

// How many of the last lines printed a failure report shows.
inline constexpr std::size_t kRecentLines = 12;
// The most lines one step (a frame, a console line) may print; those beyond are counted, kept
// among the recent ones, and not passed on (a flood must not take the run's time in copying).
inline constexpr std::uint64_t kMostLinesPerStep = 1000;

class OutputWatch {
public:
    // Every line is also handed to `forward`, when there is one.
    explicit OutputWatch(host::OutputSink forward = {}) : forward_(std::move(forward)) {}

    // The sinks to hand to the host; they refer to this watch, which must outlive the host.
    host::OutputSink Sink();
    std::function<void(std::string_view notice)> FaultSink();

    std::uint64_t LogLines() const { return logLines_; }
    // Lines printed since the step began; `alive` is told every so many lines of a long step (a
    // flood is progress, not a hang).
    void BeginStep() { stepLines_ = 0; }
    void OnLongStep(std::function<void()> alive) { alive_ = std::move(alive); }
    std::uint64_t StepLines() const { return stepLines_; }
    std::uint64_t NoticeLines() const { return noticeLines_; }
    // Plug-ins the host reported loaded ("loaded NAME (...)").
    std::uint64_t Loads() const { return loads_; }
    // The first fault's notice; empty when none came.
    const std::string& FirstFault() const { return firstFault_; }
    std::uint64_t Faults() const { return faults_; }
    // The faults so far, the first few distinct lines: "LINE" or "LINE (and 3 more: LINE; LINE)".
    std::string DescribeFaults() const;
    // Faults so far are no concern of what comes next (a check's own setup).
    void ForgetFaults();
    // The last lines printed, oldest first, one per line of the text.
    std::string Recent() const;
    // The line printed last; empty before the first.
    std::string LastLine() const { return recent_.empty() ? std::string() : recent_.back(); }

private:
    void Take(host::Stream stream, std::string_view line);
    void TakeFault(std::string_view notice);

    host::OutputSink forward_;
    std::uint64_t logLines_ = 0;
    std::uint64_t noticeLines_ = 0;
    std::uint64_t stepLines_ = 0;
    std::function<void()> alive_;
    std::uint64_t faults_ = 0;
    std::uint64_t loads_ = 0;
    std::string firstFault_;
    std::vector<std::string> distinctFaults_;  // the first few
    std::deque<std::string> recent_;
};

}  // namespace trendora::validate
