#include <gtest/gtest.h>

#include <chrono>

#include "PontilKit/link/DefaultsTrustStore.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/LanLink.h"
#include "tests/kit/InstanceTestSupport.h"

using namespace pontil;
using namespace pontil::test;
using namespace std::chrono_literals;

namespace {

using DeviceEndToEnd = InstancePair;

TEST_F(DeviceEndToEnd, PairBothWaysThenReconnectStillPaired) {
    auto a = launchA();
    auto b = launchB();
    connect(*a, *b);
    auto onA = a->device();  // A's view of B
    auto onB = b->device();  // B's view of A
    EXPECT_EQ(onA->id(), kDeviceBId);
    EXPECT_EQ(onB->id(), kDeviceAId);
    EXPECT_FALSE(onA->isPaired());
    EXPECT_FALSE(onB->isPaired());

    onA->requestPair();
    ASSERT_TRUE(b->codes.waitForCount(1)) << "B was never asked";
    std::string code = b->codes.items()[0];
    EXPECT_EQ(code.size(), 8u);
    EXPECT_EQ(onA->verificationCode(), code) << "both sides show the same code";
    EXPECT_EQ(onB->pairState(), PairState::requestedByPeer);
    EXPECT_EQ(onA->pairState(), PairState::requested);

    onB->accept();
    ASSERT_TRUE(a->hasState(PairState::paired));
    ASSERT_TRUE(b->hasState(PairState::paired));
    EXPECT_TRUE(onA->isPaired());
    EXPECT_TRUE(onB->isPaired());
    EXPECT_EQ(a->trust->certificate(kDeviceBId), certificateB()->certificateDER());
    EXPECT_EQ(b->trust->certificate(kDeviceAId), certificateA()->certificateDER());

    // Paired: ordinary packets flow both ways.
    EXPECT_TRUE(onA->send(NetworkPacket(PacketType::ping, {{"message", "from A"}})));
    EXPECT_TRUE(onB->send(NetworkPacket(PacketType::ping, {{"message", "from B"}})));
    ASSERT_TRUE(b->received.waitForCount(1));
    ASSERT_TRUE(a->received.waitForCount(1));
    EXPECT_EQ(b->received.items()[0].readString("message"), "from A");
    EXPECT_EQ(a->received.items()[0].readString("message"), "from B");

    // Both instances end and start again over the same stored settings.
    onA->link()->close("test restarts");
    ASSERT_TRUE(a->disconnected.waitForCount(1));
    ASSERT_TRUE(b->disconnected.waitForCount(1));
    onA.reset(), onB.reset(), a.reset(), b.reset();

    auto a2 = launchA();
    auto b2 = launchB();
    connect(*b2, *a2);  // the other way round this time
    auto again = a2->device();
    auto againB = b2->device();
    EXPECT_TRUE(again->isPaired());
    EXPECT_TRUE(againB->isPaired());
    // Paired from the first packet on, with no pairing step in between.
    EXPECT_TRUE(againB->send(NetworkPacket(PacketType::ping, {{"message", "back"}})));
    ASSERT_TRUE(a2->received.waitForCount(1));
    EXPECT_EQ(a2->received.items()[0].readString("message"), "back");
    EXPECT_TRUE(a2->states.items().empty());
    EXPECT_TRUE(b2->states.items().empty());
}

TEST_F(DeviceEndToEnd, DeclineThenUnpairOverTheLink) {
    auto a = launchA();
    auto b = launchB();
    connect(*a, *b);
    auto onA = a->device();
    auto onB = b->device();

    onA->requestPair();
    ASSERT_TRUE(b->codes.waitForCount(1));
    onB->reject();
    ASSERT_TRUE(a->hasState(PairState::notPaired)) << "A hears the refusal";
    EXPECT_EQ(onB->pairState(), PairState::notPaired);
    EXPECT_FALSE(a->trust->isTrusted(kDeviceBId));
    EXPECT_FALSE(b->trust->isTrusted(kDeviceAId));
    EXPECT_FALSE(onA->send(NetworkPacket(PacketType::ping)));

    // Asked again, and accepted this time; then B unpairs.
    onA->requestPair();
    ASSERT_TRUE(b->codes.waitForCount(2));
    onB->accept();
    ASSERT_TRUE(a->hasState(PairState::paired));
    onB->unpair();
    ASSERT_TRUE(a->hasState(PairState::notPaired));
    EXPECT_FALSE(onA->isPaired());
    EXPECT_FALSE(onB->isPaired());
    EXPECT_FALSE(a->trust->isTrusted(kDeviceBId));
    EXPECT_FALSE(b->trust->isTrusted(kDeviceAId));
}

// A paired device confirms a request again, once; the confirmation is an
// answer and is never answered, so the two go quiet instead of confirming
// each other for ever, and the unchanged trust entries are not written again.
TEST_F(DeviceEndToEnd, PairedDevicesAnswerARequestOnceAndNeverAnAnswer) {
    auto a = launchA();
    auto b = launchB();
    auto [onA, onB] = pair(*a, *b);
    ASSERT_TRUE(onA && onB);
    // The pairing's own packets (A's request at B, B's answer at A) are
    // recorded just after the reports pair() waited for.
    auto pairingRecorded = [](const std::vector<NetworkPacket>& all) {
        return Instance::countOf(all, PacketType::pair) >= 1;
    };
    ASSERT_TRUE(a->arrived.waitUntil(pairingRecorded));
    ASSERT_TRUE(b->arrived.waitUntil(pairingRecorded));
    const size_t pairsAtA = a->arrivedOf(PacketType::pair);
    const size_t pairsAtB = b->arrivedOf(PacketType::pair);
    // Any rewrite of a trust file would replace this text.
    const std::string untouched = "{\"untouched\":true}\n";
    writeFile(folder / "a.json", untouched);
    writeFile(folder / "b.json", untouched);

    onA->link()->send(PairingStateMachine::pairPacket(true, nowSeconds()));
    ASSERT_TRUE(a->arrived.waitUntil([&](const std::vector<NetworkPacket>& all) {
        return Instance::countOf(all, PacketType::pair) > pairsAtA;
    })) << "B confirms the request";

    // A probe after the answer: its pong comes back behind anything A sent in
    // reply to the answer and anything B sent in reply to that.
    onA->link()->send(NetworkPacket(PacketType::heartbeat, {{"pong", false}}));
    ASSERT_TRUE(a->arrived.waitUntil([](const std::vector<NetworkPacket>& all) {
        return !all.empty() && all.back().type == PacketType::heartbeat &&
               all.back().readBool("pong") == true;
    }));
    EXPECT_EQ(b->arrivedOf(PacketType::pair), pairsAtB + 1) << "A answered the answer";
    EXPECT_EQ(a->arrivedOf(PacketType::pair), pairsAtA + 1) << "B answered again";
    EXPECT_TRUE(onA->isPaired());
    EXPECT_TRUE(onB->isPaired());
    EXPECT_EQ(readFile(folder / "a.json"), untouched);
    EXPECT_EQ(readFile(folder / "b.json"), untouched);
    EXPECT_EQ(b->trust->certificate(kDeviceAId), certificateA()->certificateDER());
}

}  // namespace
