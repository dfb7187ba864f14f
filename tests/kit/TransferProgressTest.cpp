#include <gtest/gtest.h>

#include <chrono>

#include "PontilKit/link/TransferProgress.h"

using namespace pontil;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kMs{1};
constexpr std::chrono::seconds kSec{1};

struct FakeClock {
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(5 * kSec);
    MonotonicClock fn() const {
        return [n = now] { return *n; };
    }
    void advance(std::chrono::steady_clock::duration step) { *now += step; }
};

TEST(TransferProgress, ReportsEveryHundredMillisecondsAndAtTheEnd) {
    FakeClock clock;
    TransferProgress progress(1000, 0, clock.fn());
    std::vector<int64_t> reported;
    for (int step = 1; step <= 10; ++step) {
        clock.advance(10 * kMs);
        if (auto s = progress.advance(100)) reported.push_back(s->done);
    }
    // 100 ms after creation is the tenth step, which also completes it.
    EXPECT_EQ(reported, (std::vector<int64_t>{1000}));

    TransferProgress slow(1000, 0, clock.fn());
    reported.clear();
    for (int step = 1; step <= 10; ++step) {
        clock.advance(30 * kMs);
        if (auto s = slow.advance(100)) reported.push_back(s->done);
    }
    // Reports at 120 ms, 240 ms and so on, then the completing step.
    EXPECT_EQ(reported, (std::vector<int64_t>{400, 800, 1000}));
}

TEST(TransferProgress, RateAppearsAfterOneSecondAndIgnoresResumedBytes) {
    FakeClock clock;
    TransferProgress progress(10'000'000, 4'000'000, clock.fn());
    clock.advance(500 * kMs);
    auto early = progress.advance(1'000'000);
    ASSERT_TRUE(early);
    EXPECT_FALSE(early->bytesPerSecond);
    EXPECT_FALSE(early->timeLeft);
    clock.advance(1500 * kMs);
    auto s = progress.advance(2'000'000);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->bytesPerSecond, 1'500'000);
    EXPECT_EQ(s->timeLeft, 2s);
    EXPECT_DOUBLE_EQ(s->fraction(), 0.7);
}

TEST(TransferProgress, SlowRateRoundsUpToOne) {
    FakeClock clock;
    TransferProgress progress(100, 0, clock.fn());
    clock.advance(10 * kSec);
    auto s = progress.advance(5);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->bytesPerSecond, 1);
    EXPECT_EQ(s->timeLeft, 95s);
}

TEST(TransferProgress, ClampsDoneToTheTotal) {
    struct Case {
        int64_t total, alreadyDone, step;
        int64_t done;
        double fraction;
    };
    const Case cases[] = {
        {100, 500, 0, 100, 1.0},   // resumed beyond the end
        {0, 0, 0, 0, 1.0},         // an empty file
        {100, 90, 50, 100, 1.0},   // a step past the end
        {100, -5, 100, 100, 1.0},  // a negative offset counts as none
        {-10, 0, 5, -10, 1.0},     // a negative total never reports a fraction below 1
        {100, 0, INT64_MAX, 100, 1.0},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        TransferProgress progress(c.total, c.alreadyDone, clock.fn());
        auto s = progress.advance(c.step);
        ASSERT_TRUE(s) << c.total << "/" << c.alreadyDone;  // complete, so reported at once
        EXPECT_EQ(s->done, c.done);
        EXPECT_DOUBLE_EQ(s->fraction(), c.fraction);
        EXPECT_TRUE(progress.advance(0));  // complete: every further step reports
    }
}

TEST(TransferProgress, SnapshotDoesNotDelayTheNextReport) {
    FakeClock clock;
    TransferProgress progress(1000, 0, clock.fn());
    clock.advance(150 * kMs);
    ASSERT_TRUE(progress.advance(10));
    clock.advance(60 * kMs);
    EXPECT_EQ(progress.snapshot().done, 10);
    clock.advance(50 * kMs);
    EXPECT_TRUE(progress.advance(10));
    EXPECT_FALSE(progress.advance(10));
}

}  // namespace
