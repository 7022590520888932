/*
 * Cuts a descriptor's bytes into lines through one buffer: reads append at its end, TakeLine takes
 * from its front. Next blocks until a line is there, while WatchPipedLines reads once per wake-up
 * of the loop.
 */
#include "piped_lines.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

namespace trendora::app {

std::optional<std::string> PipedLines::TakeLine() {
    const std::size_t end = pending_.find('\n');
    if (end == std::string::npos) {
        // An unfinished line waits for more bytes until the input has ended; after a final '\n'
        // nothing is left, so no empty line is added.
        if (!ended_ || pending_.empty()) return std::nullopt;
        return std::exchange(pending_, std::string());  // the last line, without its '\n'
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool PipedLines::ReadAvailable() {
    if (ended_) return false;
    char buffer[4096];
    const ssize_t count = ::read(fd_, buffer, sizeof buffer);
    // Neither case is the end of input, so the watch goes on.
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (count <= 0) {
        ended_ = true;
        return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(count));
    return true;
}

std::optional<std::string> PipedLines::Next() {
    while (true) {
        if (auto line = TakeLine()) return line;
        if (ended_) return std::nullopt;
        char buffer[4096];
        const ssize_t count = ::read(fd_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) return std::nullopt;  // a signal: the caller looks at it
        if (count <= 0) {
            // The next turn lets TakeLine hand out an unfinished last line first.
            ended_ = true;
        } else {
            pending_.append(buffer, static_cast<std::size_t>(count));
        }
    }
}

void WatchPipedLines(support::RealTimeLoop& loop, int fd, std::function<void(const std::string& line)> line) {
    auto lines = std::make_shared<PipedLines>(fd);
    loop.Watch(fd, [&loop, fd, lines, line = std::move(line)] {
        // The end is acted on after the lines, as it may release one last line.
        const bool open = lines->ReadAvailable();
        while (auto next = lines->TakeLine()) line(*next);
        if (!open) loop.StopWatching(fd);
    });
}

}  // namespace trendora::app
