#include <gtest/gtest.h>

#include "PontilKit/link/ConnectAttempts.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using Ticket = ConnectAttempts::Ticket;

// The table with a clock the test moves by hand.
struct Table {
    explicit Table(AnnouncementLimits limits)
        : attempts(ConnectAttempts::create(limits, [this] { return now; })) {}
    std::chrono::steady_clock::time_point now{};
    std::shared_ptr<ConnectAttempts> attempts;
};

AnnouncementLimits generous() {
    AnnouncementLimits l;
    l.backoff = 3s;
    l.maxInFlight = 1000;
    l.burst = 1000;
    l.refillInterval = 0ms;
    return l;
}

TEST(ConnectAttempts, OneDeviceWaitsForItsConnectAndThenItsBackoff) {
    Table t(generous());
    Ticket first = t.attempts->admitAnnounced("a");
    ASSERT_TRUE(first);
    t.now += 10s;  // long under way: still one at a time
    EXPECT_FALSE(t.attempts->admitAnnounced("a"));
    EXPECT_TRUE(t.attempts->admitAnnounced("b"));  // other devices are not held up
    Ticket copy = first;                           // under way until the last copy goes
    first.reset();
    EXPECT_FALSE(t.attempts->admitAnnounced("a"));
    copy.reset();
    t.now += 2999ms;  // the back-off counts from the end
    EXPECT_FALSE(t.attempts->admitAnnounced("a"));
    t.now += 1ms;
    EXPECT_TRUE(t.attempts->admitAnnounced("a"));
    EXPECT_EQ(t.attempts->announcedInFlight(), 0u);  // every ticket above is gone
}

TEST(ConnectAttempts, ConnectsTheOwnerAskedForHoldOffAnnouncementsOnly) {
    Table t(generous());
    Ticket asked = t.attempts->track("a");
    Ticket again = t.attempts->track("a");  // the owner may always connect
    ASSERT_TRUE(asked && again);
    EXPECT_FALSE(t.attempts->admitAnnounced("a"));
    asked.reset();
    EXPECT_FALSE(t.attempts->admitAnnounced("a"));
    again.reset();
    EXPECT_TRUE(t.attempts->admitAnnounced("a"));  // no back-off after them
    EXPECT_EQ(t.attempts->announcedInFlight(), 0u);
}

TEST(ConnectAttempts, CapCountsAnnouncedConnectsUnderWay) {
    AnnouncementLimits limits = generous();
    limits.maxInFlight = 3;
    Table t(limits);
    std::vector<Ticket> held;
    for (int i = 0; i < 3; ++i) held.push_back(t.attempts->admitAnnounced(std::to_string(i)));
    for (const auto& h : held) ASSERT_TRUE(h);
    Ticket asked = t.attempts->track("owner");  // not counted
    EXPECT_EQ(t.attempts->announcedInFlight(), 3u);
    EXPECT_FALSE(t.attempts->admitAnnounced("3"));
    held.pop_back();
    EXPECT_EQ(t.attempts->announcedInFlight(), 2u);
    EXPECT_TRUE(t.attempts->admitAnnounced("3"));
}

TEST(ConnectAttempts, TokenBucketLimitsTheRate) {
    AnnouncementLimits limits = generous();
    limits.burst = 2;
    limits.refillInterval = 100ms;
    Table t(limits);
    int next = 0;
    auto admitted = [&] { return bool(t.attempts->admitAnnounced(std::to_string(next++))); };
    struct Step {
        std::chrono::milliseconds wait;
        std::vector<bool> outcomes;
    } steps[] = {
        {0ms, {true, true, false}},    // the burst
        {99ms, {false}},               // not yet a whole interval
        {1ms, {true, false}},          // one token per interval
        {250ms, {true, true, false}},  // two earned; a full bucket earns no more
        {50ms, {false}},
        {50ms, {true, false}},       // an interval after it was emptied
        {10s, {true, true, false}},  // never more than the burst
    };
    for (const auto& step : steps) {
        t.now += step.wait;
        for (bool expected : step.outcomes)
            EXPECT_EQ(admitted(), expected) << "after " << step.wait.count() << " ms, id " << next;
    }
}

TEST(ConnectAttempts, ForgettingOldDevicesKeepsRunningBackoffs) {
    Table t(generous());
    // Enough devices for several sweeps of the table, all still backing off.
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(t.attempts->admitAnnounced(std::to_string(i)));
    for (int i = 0; i < 500; i += 50) EXPECT_FALSE(t.attempts->admitAnnounced(std::to_string(i)));
    t.now += 3s;
    for (int i = 0; i < 500; ++i) EXPECT_TRUE(t.attempts->admitAnnounced(std::to_string(i)));
}

TEST(ConnectAttempts, TicketsOutliveTheTable) {
    Ticket ticket = ConnectAttempts::create(generous())->admitAnnounced("a");
    ASSERT_TRUE(ticket);
    ticket.reset();  // the table goes with its last ticket, without a fault
}

}  // namespace
}  // namespace pontil
