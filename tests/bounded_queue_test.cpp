// The queue between the drawing thread and the outputs' worker, and between the video's converter
// and its encoder: order, the bound, closing, and storage going round a pool.
#include "trendora/support/bounded_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using trendora::support::BoundedQueue;

TEST(BoundedQueue, HandsItemsOutInOrderAcrossThreadsAndHoldsNoMoreThanItsBound) {
    constexpr int kItems = 20000;
    BoundedQueue<std::unique_ptr<int>> queue(4);  // move-only items
    std::atomic<std::size_t> largest = 0;
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i) {
            EXPECT_TRUE(queue.Push(std::make_unique<int>(i)));
            largest = std::max(largest.load(), queue.Size());
        }
        queue.Close();
    });
    std::vector<int> taken;
    while (std::optional<std::unique_ptr<int>> item = queue.Pop()) taken.push_back(**item);
    producer.join();
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(taken[static_cast<std::size_t>(i)], i);
    EXPECT_LE(largest.load(), 4u);
}

TEST(BoundedQueue, CloseDrainsWhatIsQueuedRefusesMoreAndWakesWaiters) {
    BoundedQueue<int> queue(2);
    ASSERT_TRUE(queue.Push(1));
    ASSERT_TRUE(queue.Push(2));
    // A producer waiting for room is woken by the close, and its item refused.
    std::atomic<int> pushed = -1;
    std::thread waiting([&] { pushed = queue.Push(3) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // most likely waiting by now
    queue.Close();
    waiting.join();
    EXPECT_EQ(pushed, 0);
    EXPECT_FALSE(queue.Push(4));
    EXPECT_FALSE(queue.TryPush(4));
    EXPECT_EQ(queue.Pop(), 1);
    EXPECT_EQ(queue.Pop(), 2);
    EXPECT_EQ(queue.Pop(), std::nullopt);

    // A consumer waiting on an empty queue is woken by the close, with nothing.
    BoundedQueue<int> empty(1);
    std::optional<int> got = 7;
    std::thread consumer([&] { got = empty.Pop(); });
    empty.Close();
    consumer.join();
    EXPECT_EQ(got, std::nullopt);
}

TEST(BoundedQueue, APoolKeepsAtMostItsBoundAndNeverWaits) {
    BoundedQueue<std::vector<int>> pool(2);
    EXPECT_EQ(pool.TryPop(), std::nullopt);  // nothing to recycle yet: the caller allocates
    std::vector<int> storage(1000, 1);
    const int* kept = storage.data();
    EXPECT_TRUE(pool.TryPush(std::move(storage)));
    EXPECT_TRUE(pool.TryPush(std::vector<int>(5)));
    EXPECT_FALSE(pool.TryPush(std::vector<int>(5)));  // full: dropped, not waited for
    std::optional<std::vector<int>> again = pool.TryPop();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data(), kept);  // the same storage comes back
    EXPECT_EQ(pool.Size(), 1u);
}

}  // namespace
