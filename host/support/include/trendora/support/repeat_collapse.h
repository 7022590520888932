// Where a person reads the host's lines (the interactive console, the live view's log), a line
// the plug-ins print on their own, repeated within a second, is shown once; while the repeats go
// on, "(repeated N times)" follows once a second, and once more when they stop. The answer to a
// line someone gave (typed, piped, sent from the page) is always shown whole, right after it.
// Scripts and files get every line instead.
// - Lines are told apart by stream and text; a line seen again more than a second after its last
//   showing is shown again.
// - The summary stands alone when it follows its own line (or that line's previous summary);
//   after other lines it names the line: `TEXT (repeated N times)`. Several lines repeating
//   together share one summary a second: `TEXT and 21 more lines (repeated N times)`.
// - Not thread-safe: one reader's lines, from one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "trendora/host/output.h"

namespace trendora::support {

class RepeatCollapse {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kWindow{1};
    static constexpr std::size_t kMaxTracked = 1024;  // distinct recent lines remembered

    explicit RepeatCollapse(host::OutputSink show);
    RepeatCollapse(const RepeatCollapse&) = delete;
    RepeatCollapse& operator=(const RepeatCollapse&) = delete;

    // A line as the host prints it: shown now, or counted as a repeat.
    void Add(host::Stream stream, std::string_view line, Clock::time_point now);
    void Add(host::Stream stream, std::string_view line) { Add(stream, line, Clock::now()); }
    // Between BeginAnswer and EndAnswer every line is a line's answer: shown as it comes, never
    // counted as a repeat. (The host tells only its outermost answer: they do not nest here.)
    void BeginAnswer() { answering_ = true; }
    void EndAnswer() { answering_ = false; }
    // Shows the summaries that are due; call it often (every frame), repeats or not.
    void Tick(Clock::time_point now);
    void Tick() { Tick(Clock::now()); }
    // Shows every pending summary now (before the reader goes).
    void Flush();

    // "(repeated N times)", or "(repeated 1 time)".
    static std::string RepeatedText(std::uint64_t count);

private:
    struct Entry {
        host::Stream stream;
        std::string text;
        Clock::time_point lastSeen;
        Clock::time_point lastShown;  // the line or its summary
        std::uint64_t pending = 0;    // repeats not yet summarised
    };
    using Entries = std::list<Entry>;

    void Show(host::Stream stream, std::string_view text);
    void Summarise(Entries::iterator entry, Clock::time_point now);
    void Forget(Entries::iterator entry);
    void SummariseDue(Clock::time_point now, bool all);

    host::OutputSink show_;
    Entries entries_;  // in order of first showing
    std::unordered_map<std::string, Entries::iterator> index_;
    const Entry* lastShown_ = nullptr;  // the entry whose line or summary was shown last
    bool answering_ = false;            // between BeginAnswer and EndAnswer
};

}  // namespace trendora::support
