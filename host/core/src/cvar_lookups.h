// What a plug-in's last lookups of cvar names found, for plug-ins that look the same names up every
// frame (the graph library: forty a frame). Each plug-in's scope keeps its own table, so a lookup
// goes from the scope straight to its entry, and one plug-in's names never push out another's.
// - An entry is found by where the caller keeps the name (the address of its string object, known
//   before anything is read from it), so a hit costs no hash of the name. It holds a copy of the
//   name's bytes, so a hit is only taken for the very same bytes: a caller that reuses its string
//   for another name simply misses.
// - What an entry remembers is the cvar's ticket (lifeline.h), and it is only an answer while the
//   ticket still finds its cvar: the caller checks that as every wrapper does, and asks the
//   registry again when it does not (the cvar went, or there was none). A ticket names one
//   registration and is never reused, so a remembered answer is the cvar registered under that name
//   now, or no answer at all.
// - One entry is one cache line; the table is open-addressed (linear probing) and at most half
//   full: when it would fill further it starts over, empty (rare: a plug-in looks up more than
//   half as many places' names as the table holds).
// - A hit is inline and small (Remembered); asking the registry and remembering are out of line
//   (Lookup), so the frequent path saves no registers.
// - Names longer than kLongestName are not remembered; they always take the registry's map.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "name_map.h"
#include "pluginsdk/ticket.h"

namespace trendora::host {

class CvarLookups {
public:
    static constexpr std::size_t kLongestName = 32;

    // The ticket remembered for `name` kept at `key`; false when there is none.
    [[gnu::always_inline]] bool Remembered(const void* key, std::string_view name, Ticket& ticket) const {
        for (std::size_t at = Home(key);; at = (at + 1) & kMask) {
            const Entry& entry = entries_[at];
            if (entry.key != key) {
                if (!entry.key) return false;  // an empty entry: the end of the run
                continue;
            }
            if (!name_map::SameShort({entry.name, entry.size}, name)) return false;
            ticket = Ticket{entry.serial, entry.index};
            return true;
        }
    }

    // The ticket `find` answers for `name` (the empty ticket: no such cvar), remembered for `key`.
    template <class Find>
    Ticket Lookup(const void* key, std::string_view name, Find&& find) {
        const Ticket found = find(name);
        if (name.size() > kLongestName) return found;
        std::size_t at = Home(key);
        while (entries_[at].key && entries_[at].key != key) at = (at + 1) & kMask;
        if (!entries_[at].key) {  // a new key
            if ((count_ + 1) * 2 > kSize) {
                entries_ = {};
                count_ = 0;
                at = Home(key);
            }
            ++count_;
        }
        Entry& entry = entries_[at];  // a key seen before takes the new name and answer
        entry.key = key;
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
        const void* key = nullptr;  // where the caller keeps the name; null: an empty entry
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

    std::array<Entry, kSize> entries_{};
    std::size_t count_ = 0;  // entries in use
};

}  // namespace trendora::host
