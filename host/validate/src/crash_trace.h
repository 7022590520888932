// The calls of a crashing thread, as the validator shows them: the child's crash handler writes
// each frame as the library it is in and the offset into it (all a signal handler can learn
// safely enough), and the parent names each from the library's own symbols and line tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trendora::validate {

struct TraceFrame {
    std::uintptr_t offset = 0;  // from the library's load address
    bool exact = false;         // the faulting instruction itself, not a return address
    std::string library;        // its path; empty when unknown
};

// In the child's crash handler, with the faulting instruction's address: writes a line per frame
// to `fd`, "TAG exact|call OFFSET PATH", from the faulting function outwards (at most 24). It does
// not allocate; PrepareCrashTrace must have run first, outside any handler.
void WriteCrashTrace(int fd, char tag, std::uintptr_t faultAddress);
void PrepareCrashTrace();

// "exact|call OFFSET PATH" as WriteCrashTrace wrote it after its tag; none when malformed.
bool ReadTraceLine(std::string_view line, TraceFrame& frame);

// One line a frame: "#0 Crasher::onLoad()::{lambda...}::operator()(...) const (Crasher.cpp:14, Crasher.so)";
// a frame with no symbol shows its library and offset.
std::vector<std::string> DescribeTrace(const std::vector<TraceFrame>& frames);

}  // namespace trendora::validate
