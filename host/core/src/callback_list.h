// The registry's lists of plug-in callables (drawables, hooks, value-changed bindings): entries in
// registration order, each owned by one plug-in, walked while callables may add and remove entries.
// - A walk visits the entries alive when it begins; entries added meanwhile wait for the next walk,
//   entries removed meanwhile are skipped from then on.
// - Removed entries leave the list once no walk is under way. The walk's guard sees to that however
//   the walk ends, a throw of any type included, so the list stays consistent.
// - Release::Now destroys the removed callables at once (an unload: the plug-in's code must still be
//   mapped when they go); Release::Later keeps them until the entry leaves, for a callable that
//   removes itself while it runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace trendora::host {

enum class Release { Now, Later };

template <typename Item>
class CallbackList {
public:
    void Add(std::uint64_t owner, Item item) {
        entries_.push_back(std::make_unique<Entry>(Entry{owner, std::move(item), true}));
    }

    // match(owner, item) picks the entries to remove.
    template <typename Match>
    void Remove(Match match, Release release) {
        for (auto& entry : entries_) {
            if (!entry->alive || !match(entry->owner, std::as_const(entry->item))) continue;
            entry->alive = false;
            if (release == Release::Now) entry->item = Item{};
        }
        Compact();
    }

    void RemoveOwner(std::uint64_t owner, Release release) {
        Remove([owner](std::uint64_t entryOwner, const Item&) { return entryOwner == owner; }, release);
    }

    // visit(owner, item) for each entry alive when the walk begins, in order.
    template <typename Visit>
    void Walk(Visit visit) {
        const WalkGuard guard(*this);
        const std::size_t count = entries_.size();
        for (std::size_t index = 0; index < count; ++index) {
            Entry& entry = *entries_[index];  // stays put: entries leave only after the walk
            if (entry.alive) visit(entry.owner, entry.item);
        }
    }

    template <typename Match>
    std::size_t Count(Match match) const {
        return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
            return entry->alive && match(entry->owner, entry->item);
        }));
    }

    // visit(owner, item) for each entry alive, in order; nothing may change the list meanwhile.
    template <typename Visit>
    void Each(Visit visit) const {
        for (const auto& entry : entries_) {
            if (entry->alive) visit(entry->owner, std::as_const(entry->item));
        }
    }

    std::size_t Size() const {
        return Count([](std::uint64_t, const Item&) { return true; });
    }

private:
    struct Entry {
        std::uint64_t owner;
        Item item;
        bool alive;
    };

    class WalkGuard {
    public:
        explicit WalkGuard(CallbackList& list) : list_(list) { ++list_.walks_; }
        ~WalkGuard() {
            --list_.walks_;
            list_.Compact();
        }
        WalkGuard(const WalkGuard&) = delete;
        WalkGuard& operator=(const WalkGuard&) = delete;

    private:
        CallbackList& list_;
    };

    void Compact() {
        if (walks_ == 0) std::erase_if(entries_, [](const auto& entry) { return !entry->alive; });
    }

    std::vector<std::unique_ptr<Entry>> entries_;
    int walks_ = 0;
};

}  // namespace trendora::host
