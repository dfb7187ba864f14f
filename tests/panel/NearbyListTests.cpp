#include <gtest/gtest.h>

#include "Pontil/panel/NearbyRow.h"

namespace pontil {
namespace nearby_list_tests {
namespace {

using Action = NearbyRow::Action;

NearbyRow row(PairState state, bool canPontDrop = false,
              std::optional<int64_t> charge = std::nullopt) {
    NearbyRow r;
    r.pairState = state;
    r.canPontDrop = canPontDrop;
    if (charge) r.battery = BatteryStatus{*charge, false, false};
    return r;
}

TEST(NearbyListRows, StatusWithoutAnOffer) {
    struct Case {
        NearbyRow row;
        const char* status;
    } cases[] = {
        {row(PairState::notPaired), "Not paired"},
        {row(PairState::notPaired, true), "Not paired yet. Drop files to send."},
        {row(PairState::requested, true), "Waiting for it to accept"},
        {row(PairState::requestedByPeer), "Wants to pair next"},
        {row(PairState::paired), "Paired"},
        {row(PairState::paired, true), "Paired"},
        {row(PairState::paired, false, 57), "Paired \u00B7 57%"},
        {row(PairState::paired, false, 0), "Paired \u00B7 0%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.row.status(), c.status);
}

TEST(NearbyListRows, AnOffersStatusComesFirstAndOnlyAWaitingOfferPulses) {
    for (auto state : {PairState::notPaired, PairState::paired, PairState::requestedByPeer}) {
        auto waiting = row(state, true, 57);
        waiting.offer = NearbyRow::Offer{"Waiting for them to accept\u2026", true};
        EXPECT_EQ(waiting.status(), "Waiting for them to accept\u2026");
        EXPECT_TRUE(waiting.pulses());

        auto sending = waiting;
        sending.offer = NearbyRow::Offer{"Sending \u00B7 40%", false};
        EXPECT_EQ(sending.status(), "Sending \u00B7 40%");
        EXPECT_FALSE(sending.pulses());
    }
    EXPECT_FALSE(row(PairState::notPaired, true).pulses());
}

TEST(NearbyListRows, ActionPerPairState) {
    struct Case {
        PairState state;
        Action action;
        const char* title;
    } cases[] = {
        {PairState::notPaired, Action::pair, "Pair"},
        {PairState::requested, Action::spinner, ""},
        {PairState::requestedByPeer, Action::notNow, "Not now"},
        {PairState::paired, Action::show, "Show"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(row(c.state).action(), c.action);
        EXPECT_EQ(NearbyRow::title(c.action), c.title);
    }
}

TEST(NearbyListRows, OnlyAnUnpairedDeviceThatTakesOffersIsDroppable) {
    for (auto state : {PairState::notPaired, PairState::requested, PairState::requestedByPeer,
                       PairState::paired}) {
        EXPECT_EQ(row(state, true).droppable(), state == PairState::notPaired) << int(state);
        EXPECT_FALSE(row(state, false).droppable()) << int(state);
    }
}

}  // namespace
}  // namespace nearby_list_tests
}  // namespace pontil
