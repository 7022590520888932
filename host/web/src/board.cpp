/*
 * Passes the game's state to the server's stream threads and the pages' orders back, under two
 * separate locks. Frames, cvars and pages are kept as their latest value with a version that grows
 * on a change, while log lines get rising sequence numbers in a bounded queue. A reader's Cursor
 * holds what it has seen, and WaitForNews hands over the difference. Orders go from Post to
 * TakeOrders. Close ends both directions and wakes whoever waits.
 */
#include "trendora/web/board.h"

#include <utility>

namespace trendora::web {

const char* LineKindName(LineKind kind) {
    switch (kind) {
        case LineKind::Log:
            return "log";
        case LineKind::Notice:
            return "notice";
        case LineKind::Input:
            return "input";
    }
    return "log";
}

// [SECTION] Game thread

void LiveBoard::PublishFrame(std::shared_ptr<const Frame> frame) {
    {
        std::lock_guard lock(mutex_);
        frame_ = std::move(frame);
        ++frameVersion_;
    }
    changed_.notify_all();
}

void LiveBoard::PublishCvars(std::string json) {
    {
        std::lock_guard lock(mutex_);
        // Equal text leaves the version alone and wakes nobody, so LiveView::Pump can publish on
        // every turn without sending the open pages anything.
        if (cvars_ && *cvars_ == json) return;
        cvars_ = std::make_shared<const std::string>(std::move(json));
        ++cvarsVersion_;
    }
    changed_.notify_all();
}

void LiveBoard::PublishPages(std::string json) {
    {
        std::lock_guard lock(mutex_);
        if (pages_ && *pages_ == json) return;
        pages_ = std::make_shared<const std::string>(std::move(json));
        ++pagesVersion_;
    }
    changed_.notify_all();
}

void LiveBoard::AppendLine(LineKind kind, std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        log_.push_back({nextSeq_++, kind, std::string(text)});
        while (log_.size() > kLogCapacity) log_.pop_front();
    }
    changed_.notify_all();
}

std::vector<Order> LiveBoard::TakeOrders() {
    std::lock_guard lock(ordersMutex_);
    // Empties the inbox in one exchange: the caller runs the orders without the lock, and Post
    // stays free meanwhile.
    return std::exchange(orders_, {});
}

void LiveBoard::WaitForOrders(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(ordersMutex_);
    ordersChanged_.wait_until(lock, deadline, [&] { return !orders_.empty() || ordersClosed_; });
}

void LiveBoard::Close() {
    {
        // Each flag is set under the lock its waiters test it with; otherwise a waiter between its
        // test and its sleep could miss the wake-up.
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    {
        std::lock_guard lock(ordersMutex_);
        ordersClosed_ = true;
    }
    changed_.notify_all();
    ordersChanged_.notify_all();
}

bool LiveBoard::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// [SECTION] Server threads

bool LiveBoard::HasNews(const Cursor& cursor) const {
    // Takes no lock itself: the caller holds mutex_.
    return closed_ || frameVersion_ != cursor.frame || cvarsVersion_ != cursor.cvars || pagesVersion_ != cursor.pages ||
           nextSeq_ - 1 > cursor.log;
}

News LiveBoard::WaitForNews(Cursor& cursor, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return HasNews(cursor); });
    News news;
    if (closed_) {
        news.closed = true;
        return news;
    }
    // The frame can be null although its version moved, as after CloseStream dropped it, so
    // callers test the pointer.
    if (frameVersion_ != cursor.frame) news.frame = frame_;
    if (cvarsVersion_ != cursor.cvars) news.cvars = cvars_;
    if (pagesVersion_ != cursor.pages) news.pages = pages_;
    cursor.frame = frameVersion_;
    cursor.cvars = cvarsVersion_;
    cursor.pages = pagesVersion_;
    const std::uint64_t last = nextSeq_ - 1;
    if (cursor.log > last) cursor.log = 0;  // a cursor from another run of the server: start over
    if (last > cursor.log) {
        const std::uint64_t oldest = log_.empty() ? last + 1 : log_.front().seq;
        // With the cursor at 10 and 15 the oldest line kept, 15 - 10 - 1 = 4 lines (11 to 14) are
        // reported as skipped.
        if (oldest > cursor.log + 1) news.skippedLines = oldest - cursor.log - 1;
        for (const LogLine& line : log_) {
            if (line.seq > cursor.log) news.lines.push_back(line);
        }
        cursor.log = last;
    }
    return news;
}

bool LiveBoard::Post(Order order) {
    {
        std::lock_guard lock(ordersMutex_);
        if (ordersClosed_ || orders_.size() >= kInboxCapacity) return false;
        orders_.push_back(std::move(order));
    }
    ordersChanged_.notify_all();
    return true;
}

bool LiveBoard::OpenStream(std::size_t limit) {
    std::lock_guard lock(mutex_);
    // Test and count share one lock, so two pages cannot both take the last place. Each true needs
    // one CloseStream later.
    if (closed_ || streams_ >= limit) return false;
    ++streams_;
    return true;
}

void LiveBoard::CloseStream() {
    std::lock_guard lock(mutex_);
    if (streams_ > 0) --streams_;
    if (streams_ == 0) {
        frame_.reset();  // a reader that comes later waits for a fresh frame, not a stale one
        ++frameVersion_;
        streamsChanged_.notify_all();
    }
}

bool LiveBoard::WaitForNoStreams(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // False when streams remain at the timeout. After Close the count can only fall, as OpenStream
    // then refuses.
    return streamsChanged_.wait_for(lock, timeout, [this] { return streams_ == 0; });
}

std::size_t LiveBoard::Streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

std::uint64_t LiveBoard::LastLineSeq() const {
    std::lock_guard lock(mutex_);
    return nextSeq_ - 1;
}

}  // namespace trendora::web
