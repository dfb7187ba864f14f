#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "PontilKit/base/ManualMainQueue.h"

namespace pontil {
namespace {

using std::chrono::milliseconds;

class ManualMainQueueTest : public ::testing::Test {
  protected:
    // Records the job's name and the virtual time it ran at.
    MainQueue::Job note(std::string name) {
        return [this, name] {
            ran.push_back(
                name + "@" +
                std::to_string(std::chrono::duration_cast<milliseconds>(queue.now()).count()));
        };
    }
    ManualMainQueue queue;
    std::vector<std::string> ran;
};

TEST_F(ManualMainQueueTest, PostedJobsWaitForRunPendingAndRunInOrder) {
    queue.post(note("a"));
    queue.post([this] {
        ran.push_back("b");
        queue.post(note("c"));  // posted for now: runs in the same call
    });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(queue.runPending(), 3u);
    EXPECT_EQ(ran, (std::vector<std::string>{"a@0", "b", "c@0"}));
    EXPECT_EQ(queue.runPending(), 0u);
}

TEST_F(ManualMainQueueTest, AdvanceRunsTimersAtTheirTimeInDueThenPostingOrder) {
    queue.postAfter(milliseconds(300), note("late"));
    queue.postAfter(milliseconds(100), note("first"));
    queue.postAfter(milliseconds(100), note("second"));
    queue.post(note("now"));
    EXPECT_EQ(queue.advance(milliseconds(99)), 1u);
    EXPECT_EQ(queue.advance(milliseconds(1)), 2u);
    EXPECT_EQ(queue.advance(milliseconds(1000)), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"now@0", "first@100", "second@100", "late@300"}));
    EXPECT_EQ(queue.now(), milliseconds(1100));
}

TEST_F(ManualMainQueueTest, TimersArmedByJobsCountFromTheJobsOwnTime) {
    queue.postAfter(milliseconds(100), [this] {
        ran.push_back("arm");
        queue.postAfter(milliseconds(50), note("inside"));
        queue.postAfter(milliseconds(500), note("outside"));
    });
    queue.advance(milliseconds(200));
    EXPECT_EQ(ran, (std::vector<std::string>{"arm", "inside@150"}));
    EXPECT_EQ(queue.size(), 1u);
    queue.advance(milliseconds(400));
    EXPECT_EQ(ran.back(), "outside@600");
}

TEST_F(ManualMainQueueTest, CancelledTimersNeverRunAndLateCancelsChangeNothing) {
    auto dropped = queue.postAfter(milliseconds(10), note("dropped"));
    auto kept = queue.postAfter(milliseconds(10), note("kept"));
    auto copy = dropped;
    copy.cancel();  // copies share the job
    queue.advance(milliseconds(10));
    kept.cancel();
    TimerHandle().cancel();  // an empty handle is harmless
    queue.advance(milliseconds(10));
    EXPECT_EQ(ran, (std::vector<std::string>{"kept@10"}));
    EXPECT_EQ(queue.size(), 0u);
}

TEST_F(ManualMainQueueTest, NegativeDelaysRunAsSoonAsPosted) {
    queue.postAfter(milliseconds(-5), note("past"));
    EXPECT_EQ(queue.runPending(), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"past@0"}));
}

TEST_F(ManualMainQueueTest, WaitsForJobsOtherThreadsPost) {
    EXPECT_FALSE(queue.waitForDue(milliseconds(1)));
    queue.postAfter(milliseconds(10), note("not yet due"));
    EXPECT_FALSE(queue.waitForDue(milliseconds(1)));
    std::thread poster([this] { queue.post(note("from a worker")); });
    ASSERT_TRUE(queue.waitForDue(std::chrono::minutes(1)));
    poster.join();
    EXPECT_EQ(queue.runPending(), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"from a worker@0"}));
}

}  // namespace
}  // namespace pontil
