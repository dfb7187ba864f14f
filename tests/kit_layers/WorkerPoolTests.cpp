#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PontilKit/base/WorkerPool.h"

namespace pontil {
namespace worker_pool_tests {
namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

// Polls until `condition` holds; false at the deadline.
template <typename Condition>
bool eventually(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Holds every task that enters until opened.
struct Gate {
    void pass() {
        std::unique_lock lock(m);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        --waiting;
    }
    bool waitForWaiting(int n) {
        std::unique_lock lock(m);
        return changed.wait_for(lock, kDeadline, [&] { return waiting >= n; });
    }
    void openUp() {
        std::lock_guard lock(m);
        open = true;
        changed.notify_all();
    }
    std::mutex m;
    std::condition_variable changed;
    int waiting = 0;
    bool open = false;
};

// A task handed over while the pool stops, and the task it hands over in
// turn, both run: on a pool thread, on the stopping thread or on the caller's.
TEST(WorkerPoolStop, TasksSubmittedWhileItStopsAllRun) {
    for (int round = 0; round < 1000; ++round) {
        std::atomic<int> ran{0};
        std::atomic<bool> go{false};
        {
            WorkerPool pool(1);
            std::thread submitter([&] {
                while (!go.load()) std::this_thread::yield();
                pool.submit([&] {
                    ++ran;
                    pool.submit([&] { ++ran; });
                });
            });
            go = true;
            pool.stop();
            submitter.join();
        }
        ASSERT_EQ(ran.load(), 2) << "round " << round;
    }
}

TEST(WorkerPoolStop, QueuedTasksRunBeforeStopReturns) {
    std::atomic<int> ran{0};
    Gate gate;
    WorkerPool pool(2);
    pool.submit([&] { gate.pass(); });
    pool.submit([&] { gate.pass(); });
    ASSERT_TRUE(gate.waitForWaiting(2));
    for (int i = 0; i < 10; ++i) pool.submit([&] { ++ran; });
    std::thread stopper([&] { pool.stop(); });
    gate.openUp();
    stopper.join();
    EXPECT_EQ(ran.load(), 10);
    pool.submit([&] { ++ran; });  // after stop: at once, here
    EXPECT_EQ(ran.load(), 11);
}

// A growing pool never leaves a task waiting behind blocked ones, and goes
// back to its size once the extra threads have idled.
TEST(WorkerPoolGrowth, BlockedTasksTakeNoThreadFromLaterOnes) {
    for (int blocked : {2, 6}) {
        SCOPED_TRACE(std::to_string(blocked) + " blocked tasks");
        Gate gate;
        WorkerPool pool(2, 50ms);
        for (int i = 0; i < blocked; ++i) pool.submit([&] { gate.pass(); });
        ASSERT_TRUE(gate.waitForWaiting(blocked));
        std::atomic<bool> ran{false};
        pool.submit([&] { ran = true; });
        EXPECT_TRUE(eventually([&] { return ran.load(); }));
        gate.openUp();
        EXPECT_TRUE(eventually([&] { return pool.size() == 2; }));
    }
}

TEST(WorkerPoolGrowth, StopsWhileGrownAndRunsEverything) {
    std::atomic<int> ran{0};
    Gate gate;
    {
        WorkerPool pool(1, 10min);
        for (int i = 0; i < 5; ++i) pool.submit([&] { gate.pass(); });
        ASSERT_TRUE(gate.waitForWaiting(5));
        for (int i = 0; i < 20; ++i) pool.submit([&] { ++ran; });
        gate.openUp();
    }
    EXPECT_EQ(ran.load(), 20);
}

}  // namespace
}  // namespace worker_pool_tests
}  // namespace pontil
