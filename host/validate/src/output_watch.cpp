/*
 * Counts and keeps what the host prints and the faults it reports. Lines come through Sink to
 * Take, faults through FaultSink to TakeFault, and each has its own counters and store. BeginStep
 * has to be called at the start of each step, or the limit on passed-on lines runs on across
 * steps.
 */
#include "output_watch.h"

#include <algorithm>

namespace trendora::validate {
namespace {

constexpr std::size_t kFaultsKept = 3;

}  // namespace

host::OutputSink OutputWatch::Sink() {
    return [this](host::Stream stream, std::string_view line) { Take(stream, line); };
}

std::function<void(std::string_view notice)> OutputWatch::FaultSink() {
    return [this](std::string_view notice) { TakeFault(notice); };
}

void OutputWatch::TakeFault(std::string_view notice) {
    if (faults_++ == 0) firstFault_ = std::string(notice);
    if (distinctFaults_.size() < kFaultsKept &&
        std::find(distinctFaults_.begin(), distinctFaults_.end(), notice) == distinctFaults_.end()) {
        distinctFaults_.emplace_back(notice);
    }
}

void OutputWatch::Take(host::Stream stream, std::string_view line) {
    ++(stream == host::Stream::Log ? logLines_ : noticeLines_);
    if (stream == host::Stream::Notice && line.rfind("loaded ", 0) == 0) ++loads_;
    recent_.emplace_back(line);
    if (recent_.size() > kRecentLines) recent_.pop_front();
    if (++stepLines_ <= kMostLinesPerStep) {
        if (forward_) forward_(stream, line);
    } else if (alive_ && stepLines_ % 10000 == 0) {
        alive_();
    }
}

// Faults A, A, B give "A (and 2 more: B)": the number counts repeats too, the list only distinct
// notices.
std::string OutputWatch::DescribeFaults() const {
    if (faults_ == 0) return {};
    std::string text = distinctFaults_.empty() ? firstFault_ : distinctFaults_.front();
    if (faults_ == 1) return text;
    text += " (and " + std::to_string(faults_ - 1) + " more";
    for (std::size_t index = 1; index < distinctFaults_.size(); ++index) {
        text += (index == 1 ? ": " : "; ") + distinctFaults_[index];
    }
    return text + ")";
}

void OutputWatch::ForgetFaults() {
    faults_ = 0;
    firstFault_.clear();
    distinctFaults_.clear();
}

std::string OutputWatch::Recent() const {
    std::string text;
    for (const std::string& line : recent_) text += "  | " + line + "\n";
    return text;
}

}  // namespace trendora::validate
