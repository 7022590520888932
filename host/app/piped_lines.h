// Console lines from standard input when it is not a terminal (a pipe, a file): no prompt, no
// editing, each line run as it was written.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "trendora/support/real_time.h"

namespace trendora::app {

// Console lines read from a file descriptor (a pipe, a file), as typed: a line per '\n', a '\r'
// before it dropped, a last line without '\n' kept.
class PipedLines {
public:
    explicit PipedLines(int fd) : fd_(fd) {}
    // The next line; waits for it. Nothing at the end of input, or when a signal arrives.
    std::optional<std::string> Next();
    // Reads once what is there (the descriptor is readable): false at the end of input.
    bool ReadAvailable();
    std::optional<std::string> TakeLine();  // a complete line read so far

private:
    int fd_;
    std::string pending_;
    bool ended_ = false;
};

// While `loop` runs, runs `line` for each line read from `fd`; stops watching at its end.
void WatchPipedLines(support::RealTimeLoop& loop, int fd, std::function<void(const std::string& line)> line);

}  // namespace trendora::app
