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

// Whether glibc checks this process's heap: its malloc debug library preloaded with
// glibc.malloc.check=3, so a write past a block's end or a bad free ends the process (SIGABRT) at
// the free, where a crash report names the plug-in's function.
bool HeapChecked();
// Runs this program again (the same arguments) with glibc's heap checks on, unless they are on
// already, the sanitizers check the heap, or glibc's debug library is not there: returns only then.
void RestartWithHeapChecks(char** argv);

// "1.23 MiB", "456.7 KiB", "12 B"; a sign for differences ("+0.5 KiB").
std::string FormatBytes(std::int64_t bytes, bool withSign = false);

}  // namespace trendora::validate
