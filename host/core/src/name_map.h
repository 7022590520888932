// A map from names to values for lookups on every frame: found by a view of the name, without a
// copy, a division or a call. Open addressing over a power-of-two table, probed linearly, at most
// half full; an erased entry's run is closed up by backward shifts (no tombstones).
// - Values stay where they are (each is allocated once) until their name is erased.
// - Names are compared byte for byte; any bytes may be a name.
// - Not a defence against names chosen to collide: the host's names come from its plug-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trendora::host {

namespace name_map {

inline std::uint64_t Load8(const char* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, 8);
    return value;
}

inline std::uint64_t Load4(const char* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// The high and low halves of a 128-bit product, folded: every input bit reaches every output bit.
inline std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
    __extension__ using Wide = unsigned __int128;  // GCC and clang on 64-bit targets
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// A 64-bit hash of a name. Names of 8 to 32 bytes (every cvar's) take two or four overlapping
// eight-byte loads and one or two folds, with no loop.
[[gnu::always_inline]] inline std::uint64_t Hash(std::string_view name) {
    constexpr std::uint64_t kA = 0xa0761d6478bd642fULL;
    constexpr std::uint64_t kB = 0xe7037ed1a0b428dbULL;
    constexpr std::uint64_t kC = 0x8ebc6af09c88c6e3ULL;
    const char* bytes = name.data();
    const std::size_t size = name.size();
    const std::uint64_t seed = kC ^ size;
    if (size >= 8 && size <= 16) return Fold(Load8(bytes) ^ kA, Load8(bytes + size - 8) ^ seed);
    if (size > 16 && size <= 32) {
        return Fold(Load8(bytes) ^ kA, Load8(bytes + 8) ^ seed) ^
               Fold(Load8(bytes + size - 16) ^ kB, Load8(bytes + size - 8) ^ seed);
    }
    if (size > 32) {
        std::uint64_t state = seed;
        std::size_t at = 0;
        for (; at + 16 < size; at += 16) state = Fold(Load8(bytes + at) ^ kA, Load8(bytes + at + 8) ^ state);
        return Fold(Load8(bytes + size - 16) ^ kB, Load8(bytes + size - 8) ^ state);
    }
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (size >= 4) {
        first = Load4(bytes);
        last = Load4(bytes + size - 4);
    } else if (size > 0) {
        first = static_cast<unsigned char>(bytes[0]) |
                static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[size / 2])) << 8 |
                static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[size - 1])) << 16;
    }
    return Fold(first ^ kA, last ^ seed);
}

// Byte-for-byte equality; names of 8 to 32 bytes in two or four overlapping eight-byte compares.
[[gnu::always_inline]] inline bool Same(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (size >= 8 && size <= 16) {
        return ((Load8(x) ^ Load8(y)) | (Load8(x + size - 8) ^ Load8(y + size - 8))) == 0;
    }
    if (size > 16 && size <= 32) {
        return ((Load8(x) ^ Load8(y)) | (Load8(x + 8) ^ Load8(y + 8)) | (Load8(x + size - 16) ^ Load8(y + size - 16)) |
                (Load8(x + size - 8) ^ Load8(y + size - 8))) == 0;
    }
    return std::memcmp(x, y, size) == 0;
}

// Byte-for-byte equality, as Same, with names of up to 32 bytes compared without a call:
// overlapping loads of eight, four or single bytes.
[[gnu::always_inline]] inline bool SameShort(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (size > 32) return std::memcmp(x, y, size) == 0;
    if (size > 16) {
        return ((Load8(x) ^ Load8(y)) | (Load8(x + 8) ^ Load8(y + 8)) | (Load8(x + size - 16) ^ Load8(y + size - 16)) |
                (Load8(x + size - 8) ^ Load8(y + size - 8))) == 0;
    }
    if (size >= 8) return ((Load8(x) ^ Load8(y)) | (Load8(x + size - 8) ^ Load8(y + size - 8))) == 0;
    if (size >= 4) return ((Load4(x) ^ Load4(y)) | (Load4(x + size - 4) ^ Load4(y + size - 4))) == 0;
    if (size == 0) return true;
    return x[0] == y[0] && x[size / 2] == y[size / 2] && x[size - 1] == y[size - 1];
}

}  // namespace name_map

template <class Value>
class NameMap {
public:
    // The value of that name, or null.
    [[gnu::always_inline]] const Value* Find(std::string_view name) const {
        if (size_ == 0) return nullptr;
        const std::uint64_t hash = name_map::Hash(name);
        const std::size_t mask = buckets_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Bucket& bucket = buckets_[at];
            if (!bucket.entry) return nullptr;
            if (bucket.hash == hash && name_map::Same(bucket.entry->name, name)) return &bucket.entry->value;
        }
    }
    Value* Find(std::string_view name) { return const_cast<Value*>(std::as_const(*this).Find(name)); }

    // Adds the name with the value unless the name is taken; the name's value, and whether it was added.
    std::pair<Value*, bool> Insert(std::string_view name, Value value) {
        if (Value* found = Find(name)) return {found, false};
        if ((size_ + 1) * 2 > buckets_.size()) Grow();
        auto entry = std::make_unique<Entry>(Entry{std::string(name), std::move(value)});
        Value* added = &entry->value;
        Place(name_map::Hash(name), std::move(entry));
        ++size_;
        return {added, true};
    }

    // Removes the name and its value; false when there was none.
    bool Erase(std::string_view name) {
        if (size_ == 0) return false;
        const std::uint64_t hash = name_map::Hash(name);
        const std::size_t mask = buckets_.size() - 1;
        std::size_t hole = hash & mask;
        for (;; hole = (hole + 1) & mask) {
            const Bucket& bucket = buckets_[hole];
            if (!bucket.entry) return false;
            if (bucket.hash == hash && name_map::Same(bucket.entry->name, name)) break;
        }
        std::unique_ptr<Entry> erased = std::move(buckets_[hole].entry);
        // Later entries of the run move up into the hole unless that would put them before their home.
        for (std::size_t at = (hole + 1) & mask; buckets_[at].entry; at = (at + 1) & mask) {
            const std::size_t home = buckets_[at].hash & mask;
            if (((at - home) & mask) >= ((at - hole) & mask)) {
                buckets_[hole] = std::move(buckets_[at]);
                hole = at;
            }
        }
        --size_;
        return true;  // the value goes last, when the map is whole again
    }

    std::size_t Size() const { return size_; }

private:
    struct Entry {
        std::string name;
        Value value;
    };
    struct Bucket {
        std::uint64_t hash = 0;
        std::unique_ptr<Entry> entry;  // empty: the end of a run
    };

    void Place(std::uint64_t hash, std::unique_ptr<Entry> entry) {
        const std::size_t mask = buckets_.size() - 1;
        std::size_t at = hash & mask;
        while (buckets_[at].entry) at = (at + 1) & mask;
        buckets_[at] = Bucket{hash, std::move(entry)};
    }

    void Grow() {
        std::vector<Bucket> old = std::move(buckets_);
        buckets_ = std::vector<Bucket>(old.empty() ? 16 : old.size() * 2);
        for (Bucket& bucket : old) {
            if (bucket.entry) Place(bucket.hash, std::move(bucket.entry));
        }
    }

    std::vector<Bucket> buckets_;
    std::size_t size_ = 0;
};

}  // namespace trendora::host
