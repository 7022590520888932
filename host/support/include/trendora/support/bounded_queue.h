// A queue between threads that holds at most `bound` items: Push waits while it is full, Pop while
// it is empty. Close ends it: Push refuses from then on, Pop hands out what is left and then
// nothing, and every waiter wakes. The Try forms never wait (a pool of storage to recycle uses
// them: an item that does not fit is simply dropped).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace trendora::support {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t bound) : bound_(bound > 0 ? bound : 1) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Waits for room; false (the item not taken) once the queue is closed.
    bool Push(T item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || items_.size() < bound_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }

    // Takes the item if there is room now; false when full or closed.
    bool TryPush(T item) {
        std::lock_guard lock(mutex_);
        if (closed_ || items_.size() >= bound_) return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }

    // Waits for an item, the oldest first; nothing once the queue is closed and empty.
    std::optional<T> Pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
        return TakeFront();
    }

    // The oldest item if there is one now.
    std::optional<T> TryPop() {
        std::lock_guard lock(mutex_);
        return TakeFront();
    }

    void Close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    std::optional<T> TakeFront() {
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        changed_.notify_all();
        return item;
    }

    const std::size_t bound_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace trendora::support
