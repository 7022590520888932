// What the last lookups of cvar names found, for plug-ins that look the same names up every frame
// (the graph library: forty a frame). An entry is found by where the caller keeps the name (the
// address of its bytes), so a hit costs no hash of the name, and holds a copy of the name's bytes,
// so a hit is only taken for the very same bytes: a caller that reuses its storage for another
// name simply misses. Every entry is valid for one generation of the registry's cvars: adding or
// removing a cvar (registering, unloading a plug-in) forgets everything at once.
// - One entry is one cache line; the table is open-addressed (linear probing) and at most half
//   full: when it would fill further it starts over, empty.
// - Names longer than kLongestName are not remembered; they always take the registry's map.
// - Host state lives on the host's one thread: no locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "pluginsdk/cvar.h"
#include "trendora/host/name_map.h"

namespace trendora::host {

class CvarLookups {
public:
    static constexpr std::size_t kLongestName = 32;

    // The ticket `find` answers for `name` (the empty ticket: no such cvar), remembered for this
    // generation of the cvars.
    template <class Find>
    [[gnu::always_inline]] Ticket Lookup(std::string_view name, std::uint64_t generation, Find&& find) {
        if (generation != generation_) Forget(generation);
        if (name.size() > kLongestName) return find(name);
        std::size_t at = Home(name.data());
        for (;; at = (at + 1) & kMask) {
            const Entry& entry = entries_[at];
            if (entry.stamp != stamp_) break;  // an empty entry: the end of the run
            if (entry.key != name.data()) continue;
            if (entry.size == name.size() && name_map::Same({entry.name, entry.size}, name)) {
                return Ticket{entry.serial, entry.index};
            }
            break;  // the same storage holds another name now: this entry takes the new one
        }
        const Ticket found = find(name);
        if (entries_[at].stamp != stamp_) {  // a new key
            if ((count_ + 1) * 2 > kSize) {
                Forget(generation);
                at = Home(name.data());
            }
            ++count_;
        }
        Entry& entry = entries_[at];
        entry.key = name.data();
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
        const char* key = nullptr;  // where the caller kept the name
        std::uint64_t stamp = 0;    // valid while it equals stamp_
        std::uint64_t serial = 0;   // the ticket found
        std::uint32_t index = 0;
        std::uint32_t size = 0;
        char name[kLongestName] = {};
    };
    static_assert(sizeof(Entry) == 64);

    static std::size_t Home(const char* key) {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) * 0x9e3779b97f4a7c15ULL) >> 57);
    }
    static_assert(kSize == std::size_t{1} << (64 - 57));

    // Empties the table in one step: entries of an older stamp count as empty.
    void Forget(std::uint64_t generation) {
        generation_ = generation;
        ++stamp_;
        count_ = 0;
    }

    std::array<Entry, kSize> entries_{};
    std::uint64_t stamp_ = 1;  // 0 marks the entries never used
    std::uint64_t generation_ = 0;
    std::size_t count_ = 0;
};

}  // namespace trendora::host
