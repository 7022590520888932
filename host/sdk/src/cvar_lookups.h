// What a plug-in's last lookups of cvar names found, for plug-ins that look the same names up every
// frame (the graph library: forty a frame). Each plug-in's scope keeps its own table, so a lookup
// goes from the scope straight to its entry, and one plug-in's names never push out another's.
// - An entry is found by where the caller keeps the name (the address of its string object, known
//   before anything is read from it), so a hit costs no hash of the name. It holds a copy of the
//   name's bytes, so a hit is only taken for the very same bytes: a caller that reuses its string
//   for another name simply misses.
// - Every entry is valid for one generation of the cvars: adding or removing a cvar (registering,
//   unloading a plug-in) in any host of the process forgets everything at once.
// - One entry is one cache line; the table is open-addressed (linear probing) and at most half
//   full: when it would fill further it starts over, empty.
// - A hit is inline and small (Remembered); asking the registry and remembering are out of line
//   (Lookup), so the frequent path saves no registers.
// - Names longer than kLongestName are not remembered; they always take the registry's map.
// - Host state lives on the host's one thread: no locks.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "name_map.h"
#include "pluginsdk/cvar.h"

namespace trendora::host {

// The generation of the cvars: changes whenever a host of this process adds or removes one. One
// counter for the process, so that a lookup reads it without going through its plug-in's host;
// atomic because hosts on other threads change it too.
[[gnu::visibility("hidden")]] extern std::atomic<std::uint64_t> gCvarGeneration;
inline std::uint64_t CvarGeneration() { return gCvarGeneration.load(std::memory_order_relaxed); }
inline void CvarsChanged() { gCvarGeneration.fetch_add(1, std::memory_order_relaxed); }

class CvarLookups {
public:
    static constexpr std::size_t kLongestName = 32;

    // The remembered ticket of `name` in this generation of the cvars (the empty ticket remembers
    // that there is no such cvar); false when Lookup must be asked.
    [[gnu::always_inline]] bool Remembered(const void* key, std::string_view name, Ticket& ticket) const {
        if (CvarGeneration() != generation_) return false;
        for (std::size_t at = Home(key);; at = (at + 1) & kMask) {
            const Entry& entry = entries_[at];
            if (entry.stamp != stamp_) return false;  // an empty entry: the end of the run
            if (entry.key != key) continue;
            if (!name_map::SameShort({entry.name, entry.size}, name)) return false;
            ticket = Ticket{entry.serial, entry.index};
            return true;
        }
    }

    // The ticket `find` answers for `name` (the empty ticket: no such cvar), remembered for this
    // generation of the cvars.
    template <class Find>
    Ticket Lookup(const void* key, std::string_view name, Find&& find) {
        if (const std::uint64_t generation = CvarGeneration(); generation != generation_) {
            Forget();
            generation_ = generation;
        }
        if (name.size() > kLongestName) return find(name);
        std::size_t at = Home(key);
        for (;; at = (at + 1) & kMask) {
            const Entry& entry = entries_[at];
            if (entry.stamp != stamp_) break;  // an empty entry: the end of the run
            if (entry.key != key) continue;
            if (name_map::Same({entry.name, entry.size}, name)) return Ticket{entry.serial, entry.index};
            break;  // the same string holds another name now: this entry takes the new one
        }
        const Ticket found = find(name);
        if (entries_[at].stamp != stamp_) {  // a new key
            if ((count_ + 1) * 2 > kSize) {
                Forget();
                at = Home(key);
            }
            ++count_;
        }
        Entry& entry = entries_[at];
        entry.key = key;
        entry.stamp = stamp_;
        entry.serial = found.serial;
        entry.index = found.index;
        entry.size = static_cast<std::uint32_t>(name.size());
        std::memcpy(entry.name, name.data(), name.size());
        return found;
    }

private:
    static constexpr std::size_t kSize = 128;  // a power of two
    static constexpr std::size_t kMask = kSize - 1;

    struct alignas(64) Entry {
        const void* key = nullptr;  // where the caller keeps the name
        std::uint64_t stamp = 0;    // valid while it equals stamp_
        std::uint64_t serial = 0;   // the ticket found
        std::uint32_t index = 0;
        std::uint32_t size = 0;
        char name[kLongestName] = {};
    };
    static_assert(sizeof(Entry) == 64);

    // Fibonacci hashing of the address without its low bits: strings side by side in an array (32
    // bytes apart) land on distinct entries.
    static std::size_t Home(const void* key) {
        return static_cast<std::size_t>(((reinterpret_cast<std::uintptr_t>(key) >> 4) * 0x9e3779b97f4a7c15ULL) >> 57);
    }
    static_assert(kSize == std::size_t{1} << (64 - 57));

    // Empties the table in one step: entries of an older stamp count as empty.
    void Forget() {
        ++stamp_;
        count_ = 0;
    }

    std::array<Entry, kSize> entries_{};
    std::uint64_t stamp_ = 1;       // 0 marks the entries never used
    std::uint64_t generation_ = 0;  // of the cvars; theirs start at 1
    std::size_t count_ = 0;
};

}  // namespace trendora::host
