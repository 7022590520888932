// The hand-over between the game thread and the live view's server threads.
// - The game thread publishes the latest frame, cvar values and settings pages (each replaces the
//   one before: a slow reader skips versions, nothing queues) and appends console lines to a
//   bounded log; server threads wait for what is new since their cursor.
// - Server threads post orders (console lines, cvar settings) to a bounded inbox that only the game
//   thread takes from. No Host is reachable from here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "trendora/host/canvas.h"
#include "trendora/support/scene_picture.h"

namespace trendora::web {

// One drawn frame as the game thread published it: its number, its canvas calls and what the host
// draws under them (the backdrop and the scene, in drawing order; empty: the page's plain backdrop).
struct Frame {
    std::uint64_t number = 0;
    std::vector<host::CanvasCall> calls;
    support::ScenePicture scene;
    std::string session;  // JSON of what the page's timeline shows (live_view.cpp), "" for none
};

enum class LineKind : std::uint8_t {
    Log,     // the host's standard output lines
    Notice,  // the host's standard error lines
    Input,   // a console line as typed, echoed
};

const char* LineKindName(LineKind kind);

struct LogLine {
    std::uint64_t seq = 0;  // 1, 2, ... in order of appending
    LineKind kind = LineKind::Log;
    std::string text;
};

// What one reader has seen: the versions it holds (0: none) and the last log line it got.
struct Cursor {
    std::uint64_t frame = 0;
    std::uint64_t cvars = 0;
    std::uint64_t pages = 0;
    std::uint64_t log = 0;
};

struct News {
    std::shared_ptr<const Frame> frame;  // null when the reader holds the latest
    std::shared_ptr<const std::string> cvars;
    std::shared_ptr<const std::string> pages;
    std::vector<LogLine> lines;
    std::uint64_t skippedLines = 0;  // lines that left the log before this reader got them
    bool closed = false;             // the board is closed: the reader ends

    bool Empty() const { return !frame && !cvars && !pages && lines.empty() && skippedLines == 0 && !closed; }
};

struct Order {
    enum class Kind : std::uint8_t {
        Console,   // a line typed into the page's console: echoed, then run
        Command,   // a command line of a settings button: run
        SetCvar,   // text = cvar name, value = number text
        Complete,  // text = a console line up to the cursor; the answer (CompletionJson) goes to `reply`
    };
    Kind kind = Kind::Console;
    std::string text;
    std::string value;
    std::shared_ptr<std::promise<std::string>> reply;  // for an order that is answered
};

class LiveBoard {
public:
    static constexpr std::size_t kLogCapacity = 2000;   // lines kept for readers that come later
    static constexpr std::size_t kInboxCapacity = 256;  // orders waiting for the game thread

    // [SECTION] Game thread
    void PublishFrame(std::shared_ptr<const Frame> frame);
    // Cvars and pages bump their version only when the text differs from the last one published.
    void PublishCvars(std::string json);
    void PublishPages(std::string json);
    // Any thread.
    void AppendLine(LineKind kind, std::string_view text);
    std::vector<Order> TakeOrders();
    // Waits until an order arrives, the board closes or the deadline passes.
    void WaitForOrders(std::chrono::steady_clock::time_point deadline);
    // Wakes every reader and waiter; readers end, posts are refused from then on.
    void Close();
    bool Closed() const;

    // [SECTION] Server threads
    // Waits up to `timeout` for something newer than the cursor, moves the cursor past what it gives.
    News WaitForNews(Cursor& cursor, std::chrono::milliseconds timeout);
    // False (nothing queued) when the inbox is full or the board is closed.
    bool Post(Order order);
    // Readers: a stream opens only while fewer than `limit` are open.
    bool OpenStream(std::size_t limit);
    void CloseStream();
    std::size_t Streams() const;
    // Waits up to `timeout` until no stream is open; false when some still are.
    bool WaitForNoStreams(std::chrono::milliseconds timeout);
    std::uint64_t LastLineSeq() const;

private:
    bool HasNews(const Cursor& cursor) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable streamsChanged_;
    std::shared_ptr<const Frame> frame_;
    std::shared_ptr<const std::string> cvars_, pages_;
    std::uint64_t frameVersion_ = 0, cvarsVersion_ = 0, pagesVersion_ = 0;
    std::deque<LogLine> log_;
    std::uint64_t nextSeq_ = 1;
    std::size_t streams_ = 0;
    bool closed_ = false;

    std::mutex ordersMutex_;
    std::condition_variable ordersChanged_;
    std::vector<Order> orders_;
    bool ordersClosed_ = false;
};

}  // namespace trendora::web
