/*
 * Measures the process's memory and, when asked, restarts the program so that glibc checks its
 * heap. ReadMemory pairs the bytes the allocator has handed out with the resident size, and
 * FormatBytes turns a byte count into text. RestartWithHeapChecks works through two environment
 * variables, which take effect when a process starts, and HeapChecked looks at the same two.
 */
#include "trendora/validate/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRENDORA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TRENDORA_ASAN 1
#endif

#ifdef TRENDORA_ASAN
// From the sanitizer runtime (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace trendora::validate {
namespace {

std::int64_t LiveHeap() {
#ifdef TRENDORA_ASAN
    // The sanitizer's allocator replaces glibc's, whose counters then stay at zero.
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    // Small blocks in the arenas plus large ones mapped on their own.
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

// The second number in statm is the resident size in pages: 500 pages of 4096 bytes give 2048000.
// An unreadable file gives 0.
std::int64_t Resident() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return static_cast<std::int64_t>(resident) * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

MemoryReading ReadMemory() { return {LiveHeap(), Resident()}; }

bool UnderSanitizer() {
#ifdef TRENDORA_ASAN
    return true;
#else
    return false;
#endif
}

// The unit is chosen by the size without its sign: -1536 gives "-1.5 KiB". With withSign, 512
// gives "+512 B" and zero gives "+0 B".
std::string FormatBytes(std::int64_t bytes, bool withSign) {
    const char* sign = bytes < 0 ? "-" : (withSign ? "+" : "");
    const double size = static_cast<double>(std::llabs(bytes));
    char text[48];
    if (size >= 1024.0 * 1024.0) {
        std::snprintf(text, sizeof text, "%s%.2f MiB", sign, size / (1024.0 * 1024.0));
    } else if (size >= 1024.0) {
        std::snprintf(text, sizeof text, "%s%.1f KiB", sign, size / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%s%lld B", sign, static_cast<long long>(size));
    }
    return text;
}

namespace {

constexpr const char* kHeapDebugLibrary = "libc_malloc_debug.so.0";
constexpr const char* kHeapCheckTunable = "glibc.malloc.check=3";

bool Holds(const char* variable, const char* part) {
    const char* value = std::getenv(variable);
    return value && std::strstr(value, part) != nullptr;
}

}  // namespace

bool HeapChecked() { return Holds("LD_PRELOAD", kHeapDebugLibrary) && Holds("GLIBC_TUNABLES", kHeapCheckTunable); }

void RestartWithHeapChecks(char** argv) {
    // Without the first test the restarted program would restart itself without end. Under the
    // sanitizer glibc's allocator is not the one in use, so its checks would have nothing to look
    // at.
    if (HeapChecked() || UnderSanitizer()) return;
    bool found = false;  // where Debian's glibc keeps it
    for (const char* folder : {"/lib/x86_64-linux-gnu/", "/usr/lib/x86_64-linux-gnu/", "/lib/aarch64-linux-gnu/",
                               "/usr/lib/aarch64-linux-gnu/", "/lib64/", "/usr/lib64/"}) {
        found = found || access((std::string(folder) + kHeapDebugLibrary).c_str(), R_OK) == 0;
    }
    if (!found) return;
    // Keeps what the variable already holds: a preload of "a.so" becomes "a.so
    // libc_malloc_debug.so.0", while an unset or empty one gets no separator.
    const auto joined = [](const char* variable, const char* part, char separator) {
        const char* value = std::getenv(variable);
        return value && *value ? std::string(value) + separator + part : std::string(part);
    };
    setenv("LD_PRELOAD", joined("LD_PRELOAD", kHeapDebugLibrary, ' ').c_str(), 1);
    setenv("GLIBC_TUNABLES", joined("GLIBC_TUNABLES", kHeapCheckTunable, ':').c_str(), 1);
    // Puts the same program, with its arguments and the environment just set, in place of this
    // process; it returns only on failure.
    execv("/proc/self/exe", argv);
    // Not restarted: the run goes on without the checks (HeapChecked() says so).
}

}  // namespace trendora::validate
