// How much memory this process holds: the live heap (what is allocated and not yet freed) and the
// resident set. Used by the soak run to show that a long session does not grow.
#pragma once

#include <cstdint>
#include <string>

namespace trendora::validate {

struct MemoryReading {
    std::int64_t heapBytes = 0;      // live heap: glibc's mallinfo2, or the sanitizer's allocator
    std::int64_t residentBytes = 0;  // resident set, from /proc/self/statm; 0 when unreadable
};

MemoryReading ReadMemory();

// Whether this build runs under AddressSanitizer, whose allocator and checks make times slow and
// keep freed memory aside for a while.
bool UnderSanitizer();

// "1.23 MiB", "456.7 KiB", "12 B"; a sign for differences ("+0.5 KiB").
std::string FormatBytes(std::int64_t bytes, bool withSign = false);

}  // namespace trendora::validate
