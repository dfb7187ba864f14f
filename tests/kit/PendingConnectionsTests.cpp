#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "PontilKit/link/PendingConnections.h"

namespace pontil {
namespace {

using Slots = std::vector<std::unique_ptr<PendingConnections::Slot>>;

TEST(PendingConnections, CapsPerAddressAndInAll) {
    auto pending = std::make_shared<PendingConnections>(2, 3);
    Slots held;
    held.push_back(pending->admit("10.0.0.1"));
    held.push_back(pending->admit("10.0.0.1"));
    EXPECT_FALSE(pending->admit("10.0.0.1"));  // that address is full
    held.push_back(pending->admit("10.0.0.2"));
    // The whole process is full, and that address holds its share.
    EXPECT_FALSE(pending->admit("10.0.0.2"));
    for (const auto& slot : held) EXPECT_TRUE(slot);
    EXPECT_EQ(pending->count(), 3u);

    // A place given back is free again, for its address and in all.
    held.erase(held.begin());
    EXPECT_EQ(pending->count(), 2u);
    auto again = pending->admit("10.0.0.1");
    EXPECT_TRUE(again);
    EXPECT_FALSE(pending->admit("10.0.0.2"));
    held.clear();
    again.reset();
    EXPECT_EQ(pending->count(), 0u);
    Slots refill;
    for (int i = 0; i < 3; ++i) refill.push_back(pending->admit("10.0.0." + std::to_string(i)));
    for (const auto& slot : refill) EXPECT_TRUE(slot);
}

TEST(PendingConnections, RefusedAddressesLeaveNoEntryAndSlotsMayOutliveTheCounter) {
    auto none = std::make_shared<PendingConnections>(0, 10);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(none->admit("10.0.0." + std::to_string(i)));
    EXPECT_EQ(none->count(), 0u);

    auto pending = std::make_shared<PendingConnections>(1, 1);
    auto slot = pending->admit("10.0.0.1");
    ASSERT_TRUE(slot);
    pending.reset();
    slot.reset();  // gives back to nothing, without a crash
}

// Places held per address, with a note of which were evicted.
struct Holder {
    std::shared_ptr<PendingConnections> pending;
    std::map<std::string, Slots> held;
    std::vector<std::string> evicted;  // "address#n", n counting from 0

    bool admit(const std::string& address) {
        auto slot = pending->admit(address);
        if (!slot) return false;
        std::string name = address + "#" + std::to_string(held[address].size());
        slot->onEvicted([this, name] { evicted.push_back(name); });
        held[address].push_back(std::move(slot));
        return true;
    }
};

TEST(PendingConnections, AFullTotalMakesRoomForAnAddressUnderItsShare) {
    struct Case {
        const char* what;
        size_t perAddress, total;
        std::vector<std::pair<std::string, int>> fill;  // in this order
        std::string newcomer;
        bool admitted;
        std::vector<std::string> evicted;
    };
    const std::vector<Case> cases = {
        {"a new address under its share evicts the largest's oldest",
         8,
         8,
         {{"a", 5}, {"b", 3}},
         "c",
         true,
         {"a#0"}},
        {"of two equally large addresses, the one holding the oldest place gives",
         8,
         8,
         {{"a", 4}, {"b", 4}},
         "c",
         true,
         {"a#0"}},
        {"an address already holding places but under its share",
         8,
         8,
         {{"a", 6}, {"b", 2}},
         "b",
         true,
         {"a#0"}},
        {"an address at its share is refused", 8, 8, {{"a", 4}, {"b", 4}}, "b", false, {}},
        {"with every address at one place, a new one's share is nothing",
         1,
         4,
         {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}},
         "e",
         false,
         {}},
        {"the per-address cap holds whatever the total", 2, 8, {{"a", 2}}, "a", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Holder holder{std::make_shared<PendingConnections>(c.perAddress, c.total), {}, {}};
        for (const auto& [address, count] : c.fill)
            for (int i = 0; i < count; ++i) ASSERT_TRUE(holder.admit(address));
        EXPECT_EQ(holder.admit(c.newcomer), c.admitted);
        EXPECT_EQ(holder.evicted, c.evicted);
        EXPECT_LE(holder.pending->count(), c.total);
    }
}

TEST(PendingConnections, AnEvictedPlaceIsGivenBackOnlyOnce) {
    Holder holder{std::make_shared<PendingConnections>(4, 4), {}, {}};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(holder.admit("a"));
    ASSERT_TRUE(holder.admit("b"));
    EXPECT_EQ(holder.evicted, std::vector<std::string>{"a#0"});
    EXPECT_EQ(holder.pending->count(), 4u);
    // The evicted connection lets its place go later, as it closes: that
    // must not free a place it no longer holds.
    holder.held["a"].erase(holder.held["a"].begin());
    EXPECT_EQ(holder.pending->count(), 4u);
    EXPECT_FALSE(holder.pending->admit("a"));  // a holds 3, its share of 4 over 2 is 2
    holder.held.clear();
    EXPECT_EQ(holder.pending->count(), 0u);

    // A place taken before its connection said how to close it: told at once.
    auto pending = std::make_shared<PendingConnections>(2, 2);
    auto first = pending->admit("a");
    auto kept = pending->admit("a");
    auto second = pending->admit("b");
    ASSERT_TRUE(first && second);
    bool closed = false;
    first->onEvicted([&] { closed = true; });
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace pontil
