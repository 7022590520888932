/*
 * Collapses repeated lines by keeping a list entry for each recent one, found through an index of
 * stream and text. Add shows a new line or counts a repeat; Tick turns the counts into summaries
 * and drops entries gone quiet. Both the index and `lastShown_` point into the list, which works
 * because list nodes stay put until erased.
 */
#include "trendora/support/repeat_collapse.h"

#include <utility>
#include <vector>

namespace trendora::support {

using host::Stream;

namespace {

// The leading letter keeps the same text on two streams apart.
std::string Key(Stream stream, std::string_view text) {
    std::string key(1, stream == Stream::Log ? 'L' : 'N');
    key.append(text);
    return key;
}

}  // namespace

RepeatCollapse::RepeatCollapse(host::OutputSink show) : show_(std::move(show)) {}

std::string RepeatCollapse::RepeatedText(std::uint64_t count) {
    return "(repeated " + std::to_string(count) + (count == 1 ? " time)" : " times)");
}

void RepeatCollapse::Show(Stream stream, std::string_view text) {
    if (show_) show_(stream, text);
}

void RepeatCollapse::Summarise(Entries::iterator entry, Clock::time_point now) {
    const std::string repeated = RepeatedText(entry->pending);
    // Compared before `lastShown_` is set below: the short form is only clear right after its own
    // line.
    Show(entry->stream, lastShown_ == &*entry ? repeated : entry->text + " " + repeated);
    entry->pending = 0;
    entry->lastShown = now;
    lastShown_ = &*entry;
}

void RepeatCollapse::Forget(Entries::iterator entry) {
    // Cleared before the erase, or the pointer would dangle and could match a later entry at the
    // same address.
    if (lastShown_ == &*entry) lastShown_ = nullptr;
    index_.erase(Key(entry->stream, entry->text));
    entries_.erase(entry);
}

void RepeatCollapse::Add(Stream stream, std::string_view line, Clock::time_point now) {
    if (answering_) {
        Show(stream, line);
        lastShown_ = nullptr;  // a summary after it names its line
        return;
    }
    // Ticking first puts due summaries ahead of this line.
    Tick(now);
    std::string key = Key(stream, line);
    if (const auto found = index_.find(key); found != index_.end()) {
        const Entries::iterator entry = found->second;
        if (now - entry->lastSeen <= kWindow) {
            ++entry->pending;
            entry->lastSeen = now;
            return;
        }
        Forget(entry);  // seen long ago: a new line again
    }
    // The front is the entry shown first, even if it still repeats, so its pending count is shown
    // before it goes.
    if (entries_.size() >= kMaxTracked) {
        const Entries::iterator oldest = entries_.begin();
        if (oldest->pending > 0) Summarise(oldest, now);
        Forget(oldest);
    }
    Show(stream, line);
    entries_.push_back(Entry{stream, std::string(line), now, now, 0});
    index_.emplace(std::move(key), std::prev(entries_.end()));
    lastShown_ = &entries_.back();
}

// For a line shown at 0 s and repeated at 0.3 and 0.6 s, a tick at 1 s shows "(repeated 2 times)"
// and one just after 1.6 s forgets it.
void RepeatCollapse::Tick(Clock::time_point now) {
    SummariseDue(now, false);
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        const auto current = entry++;
        if (current->pending == 0 && now - current->lastSeen > kWindow) Forget(current);
    }
}

void RepeatCollapse::Flush() { SummariseDue(Clock::now(), true); }

// The lines of one stream whose summary is due say so together: one line a second, however many
// lines repeat (a plug-in logging twenty lines a frame).
void RepeatCollapse::SummariseDue(Clock::time_point now, bool all) {
    for (const Stream stream : {Stream::Log, Stream::Notice}) {
        std::vector<Entries::iterator> due;
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (entry->stream == stream && entry->pending > 0 && (all || now - entry->lastShown >= kWindow)) {
                due.push_back(entry);
            }
        }
        if (due.size() == 1) Summarise(due.front(), now);
        if (due.size() < 2) continue;
        std::uint64_t total = 0;
        for (const auto& entry : due) {
            total += entry->pending;
            entry->pending = 0;
            entry->lastShown = now;
        }
        const std::size_t more = due.size() - 1;
        Show(stream, due.front()->text + " and " + std::to_string(more) + (more == 1 ? " more line " : " more lines ") +
                         RepeatedText(total));
        // The shared summary belongs to no single entry, so the next summary names its line.
        lastShown_ = nullptr;
    }
}

}  // namespace trendora::support
