#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/base/RunInBackground.h"
#include "PontilKit/link/DeviceCertificate.h"

namespace pontil {
namespace {

constexpr auto kLimit = std::chrono::minutes(2);

// What arrived on the main thread, owned the way an application object is.
struct Owner {
    std::optional<Result<std::string>> text;
    std::thread::id deliveredOn;
};

class RunInBackgroundTest : public ::testing::Test {
  protected:
    // Waits for the worker's post, then plays the main thread.
    size_t deliver() {
        EXPECT_TRUE(queue.waitForDue(kLimit));
        return queue.runPending();
    }
    void start(std::function<std::string()> job) {
        runInBackground(pool, queue, std::weak_ptr<Owner>(owner), std::move(job),
                        [](Owner& self, Result<std::string> text) {
                            self.text = std::move(text);
                            self.deliveredOn = std::this_thread::get_id();
                        });
    }

    ManualMainQueue queue;
    // Declared after the queue, so its threads are joined before the queue goes.
    WorkerPool pool{1};
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

TEST_F(RunInBackgroundTest, TheResultReachesTheOwnerOnlyOnTheMainThread) {
    std::atomic<std::thread::id> workedOn;
    start([&] {
        workedOn = std::this_thread::get_id();
        return std::string("made");
    });
    EXPECT_EQ(deliver(), 1u);
    ASSERT_TRUE(owner->text);
    EXPECT_EQ(*owner->text, Result<std::string>("made"));
    EXPECT_EQ(owner->deliveredOn, std::this_thread::get_id());
    EXPECT_NE(workedOn.load(), std::this_thread::get_id());
}

TEST_F(RunInBackgroundTest, AResultForAnOwnerThatIsGoneIsDropped) {
    std::weak_ptr<Owner> watch = owner;
    std::atomic<bool> worked{false};
    bool completed = false;
    runInBackground(
        pool, queue, watch, [&] { worked = true; },
        [&](Owner&, Result<void>) { completed = true; });
    ASSERT_TRUE(queue.waitForDue(kLimit));  // the job ran and posted
    owner.reset();
    EXPECT_EQ(queue.runPending(), 1u);
    EXPECT_TRUE(worked);
    EXPECT_FALSE(completed);
}

TEST_F(RunInBackgroundTest, ThrownErrorsBecomeTheResultsError) {
    struct Case {
        const char* what;
        std::function<std::string()> job;
        std::string error;
    };
    const Case cases[] = {
        {"protocol error", []() -> std::string { throw ProtocolError("no answer"); }, "no answer"},
        {"other exception", []() -> std::string { throw std::runtime_error("disk full"); },
         "disk full"},
    };
    for (const auto& c : cases) {
        owner->text.reset();
        start(c.job);
        EXPECT_EQ(deliver(), 1u) << c.what;
        ASSERT_TRUE(owner->text) << c.what;
        ASSERT_FALSE(owner->text->has_value()) << c.what;
        EXPECT_EQ(owner->text->error().description(), c.error) << c.what;
    }
}

TEST_F(RunInBackgroundTest, ResultsComeBackInTheOrderTheJobsFinish) {
    // One worker thread: jobs finish in submission order.
    std::string order;
    for (const char* name : {"a", "b", "c"}) {
        runInBackground(
            pool, queue, std::weak_ptr<Owner>(owner), [name] { return std::string(name); },
            [&](Owner&, Result<std::string> r) { order += *r; });
    }
    size_t delivered = 0;
    while (delivered < 3 && queue.waitForDue(kLimit)) delivered += queue.runPending();
    EXPECT_EQ(order, "abc");
}

TEST_F(RunInBackgroundTest, ACertificateMadeOnAWorkerArrivesOnTheMainQueue) {
    std::shared_ptr<const DeviceCertificate> made;
    runInBackground(
        pool, queue, std::weak_ptr<Owner>(owner),
        [] {
            return std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(
                "a1b2c3d4e5f60718293a4b5c6d7e8f90",
                std::chrono::sys_seconds(std::chrono::seconds(1709208001))));
        },
        [&](Owner&, Result<std::shared_ptr<const DeviceCertificate>> r) {
            ASSERT_TRUE(r.has_value()) << r.error().description();
            made = *r;
        });
    EXPECT_EQ(deliver(), 1u);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->deviceId(), "a1b2c3d4e5f60718293a4b5c6d7e8f90");
}

}  // namespace
}  // namespace pontil
