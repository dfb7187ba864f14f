// The phone relay between computers A, B and C and phone P, each a running
// instance with its own registry and relay plugin: A holds P and passes its
// notifications on; B and C learn their route to P through A and answer
// along it.
#include <gtest/gtest.h>

#include "Pontil/services/PhoneRelayPlugin.h"
#include "tests/services/ServicesTestSupport.h"

namespace pontil {
namespace {

struct Relayed {
    Relay::Message message;
    std::string computer;
};

NetworkPacket phoneNotification() {
    return NetworkPacket(PacketType::notification, JSONObject{{"id", JSONValue("n1")},
                                                              {"appName", JSONValue("Messages")},
                                                              {"title", JSONValue("Ada")},
                                                              {"text", JSONValue("Lunch?")}});
}
NetworkPacket reply() {
    return NetworkPacket(
        PacketType::notificationReply,
        JSONObject{{"requestReplyId", JSONValue("r1")}, {"message", JSONValue("Yes")}});
}

class PhoneRelayPluginTest : public test::ServiceNodes {
  protected:
    struct Computer {
        std::shared_ptr<test::Node> node;
        std::shared_ptr<Defaults> defaults = Defaults::inMemory();
        std::shared_ptr<PhoneRelayPlugin> relay;
        std::shared_ptr<test::Mailbox<Relayed>> relayed =
            std::make_shared<test::Mailbox<Relayed>>();

        std::optional<std::string> routeTo(const std::string& phoneId) const {
            std::lock_guard guard(relay->lock);
            auto found = relay->routes.find(phoneId);
            if (found == relay->routes.end()) return std::nullopt;
            return found->second;
        }
    };

    void SetUp() override {
        a = computer(test::kDeviceAId, test::certificateA(), DeviceType::laptop);
        b = computer(test::kDeviceCId, test::certificateC(), DeviceType::desktop);
        c = computer(test::kDeviceDId, test::certificateD(), DeviceType::laptop);
        p = node(test::kDeviceBId, test::certificateB(), DeviceType::phone);
        start(*p);
        std::tie(aToP, pToA) = link(*a.node, *p);
        std::tie(aToB, bToA) = link(*a.node, *b.node);
        std::tie(aToC, cToA) = link(*a.node, *c.node);
        ASSERT_TRUE(aToP && aToB && aToC);
    }

    Computer computer(const char* id, std::shared_ptr<const DeviceCertificate> certificate,
                      DeviceType type) {
        Computer made;
        made.node = node(id, std::move(certificate), type);
        made.relay = std::make_shared<PhoneRelayPlugin>(made.node->registry, made.defaults);
        made.relay->onRelayed = [box = made.relayed](const Relay::Message& message,
                                                     const std::string& through) {
            box->put({message, through});
        };
        made.node->route({made.relay});
        start(*made.node);
        return made;
    }

    // Sends and waits until `to` has handled it.
    static void deliver(const std::shared_ptr<Device>& from, test::Node& to,
                        const NetworkPacket& packet) {
        size_t before = to.receivedOf(packet.type);
        ASSERT_TRUE(from->send(packet));
        ASSERT_TRUE(test::eventually([&] { return to.receivedOf(packet.type) > before; }));
    }
    // Whatever `from` sent to `to` before this has been handled there.
    static void settle(const std::shared_ptr<Device>& from, test::Node& to) {
        deliver(from, to, NetworkPacket(PacketType::ping));
    }

    Computer a, b, c;
    std::shared_ptr<test::Node> p;
    std::shared_ptr<Device> aToP, pToA, aToB, bToA, aToC, cToA;
};

TEST_F(PhoneRelayPluginTest, APhonesNotificationReachesTheOtherComputersAndTheirRepliesReachIt) {
    deliver(pToA, *a.node, phoneNotification());
    for (auto* other : {&b, &c}) {
        ASSERT_TRUE(other->relayed->waitForCount(1));
        auto got = other->relayed->items()[0];
        EXPECT_EQ(got.computer, a.node->name());
        EXPECT_EQ(got.message.phoneId, p->id());
        EXPECT_EQ(got.message.phoneName, p->name());
        EXPECT_EQ(got.message.packet.type, PacketType::notification);
        EXPECT_EQ(got.message.packet.body, phoneNotification().body);
        EXPECT_EQ(other->routeTo(p->id()), a.node->id());
    }
    // Nothing goes back to the phone, and A learns no route to its own phone.
    EXPECT_EQ(p->receivedOf(PacketType::relay), 0u);
    EXPECT_EQ(a.routeTo(p->id()), std::nullopt);
    EXPECT_EQ(a.relayed->items().size(), 0u);

    size_t replies = p->receivedOf(PacketType::notificationReply);
    ASSERT_TRUE(b.relay->send(reply(), p->id()));
    ASSERT_TRUE(
        test::eventually([&] { return p->receivedOf(PacketType::notificationReply) > replies; }));
    auto got = p->receivedAll(PacketType::notificationReply).back();
    EXPECT_EQ(got.body, reply().body);
    // Only the reply types travel back, and only along a learned route.
    EXPECT_FALSE(b.relay->send(phoneNotification(), p->id()));
    EXPECT_FALSE(b.relay->send(reply(), "0000ffff0000ffff0000ffff0000ffff"));
}

TEST_F(PhoneRelayPluginTest, AComputerHoldingThePhoneItselfIgnoresRelayedCopies) {
    auto [bToP, pToB] = link(*b.node, *p);
    ASSERT_TRUE(bToP && pToB);
    deliver(pToA, *a.node, phoneNotification());
    ASSERT_TRUE(c.relayed->waitForCount(1));
    settle(aToB, *b.node);
    EXPECT_GE(b.node->receivedOf(PacketType::relay), 1u);
    EXPECT_EQ(b.relayed->items().size(), 0u);
    EXPECT_EQ(b.routeTo(p->id()), std::nullopt);
}

TEST_F(PhoneRelayPluginTest, WhatMayNotTravelIsDropped) {
    auto tv = node(test::kDeviceEId, test::certificateE(), DeviceType::tv);
    start(*tv);
    auto [aToTv, tvToA] = link(*a.node, *tv);
    ASSERT_TRUE(aToTv && tvToA);
    // Connected to A but never paired. The link drops what they send before
    // any plugin sees it, so their packets are handed to A's relay here.
    auto strangeComputer = node(test::kDeviceFId, test::certificateF(), DeviceType::desktop);
    auto strangePhone = node(test::kDeviceGId, test::certificateG(), DeviceType::phone);
    start(*strangeComputer);
    start(*strangePhone);
    auto aToStrangeComputer = connectUnpaired(*a.node, *strangeComputer);
    auto aToStrangePhone = connectUnpaired(*a.node, *strangePhone);
    ASSERT_TRUE(aToStrangeComputer && aToStrangePhone);
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        // A TV is no phone: its notifications stay where they arrive.
        {"a TV's notification",
         [&, &fromTv = tvToA] { deliver(fromTv, *a.node, phoneNotification()); }},
        // Only a phone's own packets are wrapped; a computer's are not.
        {"an unwrapped notification from a computer",
         [&] { deliver(bToA, *a.node, phoneNotification()); }},
        // A reply for a phone A does not hold goes nowhere.
        {"a reply for a phone not held",
         [&] {
             deliver(bToA, *a.node, Relay::wrap(reply(), "0000ffff0000ffff0000ffff0000ffff", ""));
         }},
        // A reply is handed to a phone or tablet only, never to a computer.
        {"a reply addressed to a computer",
         [&] { deliver(bToA, *a.node, Relay::wrap(reply(), c.node->id(), "")); }},
        {"a reply addressed to a TV",
         [&] { deliver(bToA, *a.node, Relay::wrap(reply(), tv->id(), "")); }},
        // Only a paired computer's relays are taken, only a paired phone's
        // packets passed on.
        {"a relayed notification from an unpaired computer",
         [&] {
             a.relay->onPacket(
                 Relay::wrap(phoneNotification(), "0000ffff0000ffff0000ffff0000ffff", "Phone"),
                 aToStrangeComputer);
         }},
        {"a reply for the held phone from an unpaired computer",
         [&] { a.relay->onPacket(Relay::wrap(reply(), p->id(), ""), aToStrangeComputer); }},
        {"an unpaired phone's notification",
         [&] { a.relay->onPacket(phoneNotification(), aToStrangePhone); }},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        one.act();
        settle(aToB, *b.node);
        settle(aToC, *c.node);
        settle(aToTv, *tv);
        settle(aToP, *p);
        EXPECT_EQ(b.node->receivedOf(PacketType::relay), 0u);
        EXPECT_EQ(c.node->receivedOf(PacketType::relay), 0u);
        EXPECT_EQ(c.node->receivedOf(PacketType::notificationReply), 0u);
        EXPECT_EQ(tv->receivedOf(PacketType::notificationReply), 0u);
        EXPECT_EQ(p->receivedOf(PacketType::notificationReply), 0u);
        EXPECT_EQ(a.relayed->items().size(), 0u);
        std::lock_guard guard(a.relay->lock);
        EXPECT_TRUE(a.relay->routes.empty());
    }
}

TEST_F(PhoneRelayPluginTest, RelaysPhonesFalseStopsBothWays) {
    // The setting holds on the computer that has the phone: nothing leaves.
    a.defaults->set("relaysPhones", JSONValue(false));
    deliver(pToA, *a.node, phoneNotification());
    settle(aToB, *b.node);
    EXPECT_EQ(b.node->receivedOf(PacketType::relay), 0u);

    // On a receiving computer: relays are not taken and nothing is sent back.
    a.defaults->set("relaysPhones", JSONValue(true));
    b.defaults->set("relaysPhones", JSONValue(false));
    deliver(pToA, *a.node, phoneNotification());
    ASSERT_TRUE(c.relayed->waitForCount(1));
    settle(aToB, *b.node);
    EXPECT_EQ(b.relayed->items().size(), 0u);
    EXPECT_EQ(b.routeTo(p->id()), std::nullopt);
    EXPECT_FALSE(b.relay->isEnabled());

    // The route C learned is not used while C's setting is off.
    c.defaults->set("relaysPhones", JSONValue(false));
    EXPECT_FALSE(c.relay->send(reply(), p->id()));
    // Absent: on again.
    c.defaults->remove("relaysPhones");
    EXPECT_TRUE(c.relay->isEnabled());
    EXPECT_TRUE(c.relay->send(reply(), p->id()));
}

}  // namespace
}  // namespace pontil
