#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Pontil/platform/linux/QtMainQueue.h"

namespace pontil {
namespace {

using std::chrono::milliseconds;

class QtMainQueueTest : public ::testing::Test {
  protected:
    // Runs the event loop until `done` holds; false after a generous limit.
    bool spinUntil(const std::function<bool()>& done) {
        QDeadlineTimer limit(std::chrono::minutes(1));
        QTimer tick;  // wakes the loop, so the limit is seen
        tick.start(50);
        while (!done()) {
            if (limit.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
    MainQueue::Job note(std::string name) {
        return [this, name] {
            ran.push_back(name);
            threads.push_back(std::this_thread::get_id());
        };
    }

    int argc = 1;
    char name[16] = "qt_main_queue";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    std::unique_ptr<QtMainQueue> queue = std::make_unique<QtMainQueue>();
    std::vector<std::string> ran;
    std::vector<std::thread::id> threads;
};

TEST_F(QtMainQueueTest, JobsFromAnyThreadRunOnTheMainThreadInPostingOrder) {
    queue->post(note("a"));
    std::thread worker([&] {
        queue->post(note("b"));
        queue->post(note("c"));
    });
    worker.join();
    EXPECT_TRUE(ran.empty());  // nothing runs inside post
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(QtMainQueueTest, TimersWaitTheirDelayAndCancelledOnesNeverRun) {
    // Timers fire in due order, so once the later one ran the earlier one
    // came due too.
    auto cancelled = queue->postAfter(milliseconds(1), note("cancelled"));
    QDeadlineTimer notBefore(milliseconds(25));  // a millisecond clock rounds
    queue->postAfter(milliseconds(30), [&] {
        EXPECT_TRUE(notBefore.hasExpired());
        note("timer")();
    });
    cancelled.cancel();
    ASSERT_TRUE(spinUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, (std::vector<std::string>{"timer"}));
}

TEST_F(QtMainQueueTest, TimersArmedOnAWorkerRunOnTheMainThread) {
    std::thread worker([&] { queue->postAfter(milliseconds(5), note("from a worker")); });
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 1; }));
    EXPECT_EQ(threads.front(), std::this_thread::get_id());
}

TEST_F(QtMainQueueTest, JobsStillQueuedWhenTheQueueGoesAreDropped) {
    queue->post(note("posted"));
    queue->postAfter(milliseconds(1), note("timer"));
    queue.reset();
    bool later = false;
    QTimer::singleShot(milliseconds(50), [&] { later = true; });
    ASSERT_TRUE(spinUntil([&] { return later; }));
    EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace pontil
