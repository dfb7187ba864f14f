#include <gtest/gtest.h>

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
    EXPECT_FALSE(pending->admit("10.0.0.3"));  // the whole process is full
    for (const auto& slot : held) EXPECT_TRUE(slot);
    EXPECT_EQ(pending->count(), 3u);

    // A place given back is free again, for its address and in all.
    held.erase(held.begin());
    EXPECT_EQ(pending->count(), 2u);
    auto again = pending->admit("10.0.0.1");
    EXPECT_TRUE(again);
    EXPECT_FALSE(pending->admit("10.0.0.3"));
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

}  // namespace
}  // namespace pontil
