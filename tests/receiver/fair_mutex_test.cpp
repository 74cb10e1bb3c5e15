#include "receiver/fair_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrelle {
namespace {

using namespace std::chrono_literals;

// Threads that ask for the lock one after another, while it is held, get it in that order once it is free.
TEST(FairMutex, GivesTheLockInTheOrderItWasAskedFor) {
    constexpr std::size_t THREADS = 8;
    FairMutex lock;
    std::mutex order_lock;
    std::vector<std::size_t> order;
    std::vector<std::thread> threads;

    lock.lock();
    for (std::size_t i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            std::lock_guard held(lock);
            std::lock_guard recorded(order_lock);
            order.push_back(i);
        });
        // The next thread starts only once this one waits in the queue.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (lock.waiting() < i + 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(lock.waiting(), i + 1);
    }
    lock.unlock();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(lock.waiting(), 0u);

    std::vector<std::size_t> asked(THREADS);
    for (std::size_t i = 0; i < THREADS; ++i)
        asked[i] = i;
    EXPECT_EQ(order, asked);
}

} // namespace
} // namespace ostrelle
