#include <gtest/gtest.h>

#include "PontilKit/messages/Relay.h"

namespace pontil {
namespace {

NetworkPacket relayWith(JSONObject body, int64_t id = 77) {
    return NetworkPacket(PacketType::relay, std::move(body), id);
}

JSONObject inner(std::string_view type, JSONValue body = JSONObject{}) {
    return JSONObject{{"type", JSONValue(type)}, {"body", std::move(body)}};
}

TEST(Relay, WrapCarriesOnlyTypeAndBody) {
    NetworkPacket original(PacketType::notification, JSONObject{{"id", "n1"}, {"title", "Hi"}}, 5,
                           1234, JSONObject{{"port", 1739}});
    const int64_t before = nowMillis().time_since_epoch().count();
    NetworkPacket relay = Relay::wrap(original, "phone_1", "Pixel");
    EXPECT_EQ(relay.type, PacketType::relay);
    EXPECT_GE(relay.id, before);
    EXPECT_LE(relay.id, nowMillis().time_since_epoch().count());
    EXPECT_FALSE(relay.payloadSize);
    EXPECT_FALSE(relay.payloadTransferInfo);
    EXPECT_EQ(relay.body, (JSONObject{{"phoneId", "phone_1"},
                                      {"phoneName", "Pixel"},
                                      {"packet", inner(PacketType::notification, original.body)}}));
}

TEST(Relay, RoundTripKeepsPhoneTypeAndBody) {
    NetworkPacket original(PacketType::callRequest,
                           JSONObject{{"action", "dial"}, {"number", "+49 1"}}, 5);
    NetworkPacket relay = Relay::wrap(original, "phone_1", "Pixel");
    relay.id = 99;
    auto message = Relay::message(relay);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->phoneId, "phone_1");
    EXPECT_EQ(message->phoneName, "Pixel");
    EXPECT_EQ(message->packet.type, original.type);
    EXPECT_EQ(message->packet.body, original.body);
    // The relay's own id, not the one the phone gave the packet.
    EXPECT_EQ(message->packet.id, 99);
    EXPECT_FALSE(message->packet.payloadSize);
}

TEST(Relay, InnerTypeMustBelongToEitherSet) {
    struct Case {
        std::string_view type;
        bool accepted;
    };
    const Case cases[] = {
        {PacketType::notification, true},
        {PacketType::telephony, true},
        {PacketType::notificationRequest, true},
        {PacketType::notificationReply, true},
        {PacketType::notificationAction, true},
        {PacketType::callRequest, true},
        {PacketType::ping, false},
        {PacketType::relay, false},
        {PacketType::smsRequest, false},
        {"kdeconnect.Notification", false},
    };
    for (const Case& c : cases) {
        auto message = Relay::message(relayWith({{"phoneId", "p"}, {"packet", inner(c.type)}}));
        EXPECT_EQ(message.has_value(), c.accepted) << c.type;
    }
    EXPECT_EQ(Relay::fromPhone().size(), 2u);
    EXPECT_EQ(Relay::toPhone().size(), 4u);
}

TEST(Relay, RefusesMalformedRelays) {
    const JSONObject good = inner(PacketType::notification);
    const std::pair<const char*, JSONObject> cases[] = {
        {"empty phone id", {{"phoneId", ""}, {"packet", good}}},
        {"numeric phone id", {{"phoneId", 12}, {"packet", good}}},
        {"no phone id", {{"packet", good}}},
        {"packet not an object", {{"phoneId", "p"}, {"packet", "x"}}},
        {"no inner type", {{"phoneId", "p"}, {"packet", JSONObject{{"body", JSONObject{}}}}}},
        {"numeric inner type", {{"phoneId", "p"}, {"packet", JSONObject{{"type", 3}}}}},
    };
    for (const auto& [name, body] : cases) EXPECT_FALSE(Relay::message(relayWith(body))) << name;
    NetworkPacket wrongType(PacketType::notification,
                            JSONObject{{"phoneId", "p"}, {"packet", good}});
    EXPECT_FALSE(Relay::message(wrongType));
}

TEST(Relay, DefaultsForNameAndBody) {
    const std::pair<const char*, JSONObject> names[] = {
        {"missing", {{"phoneId", "p"}, {"packet", inner(PacketType::telephony)}}},
        {"empty", {{"phoneId", "p"}, {"phoneName", ""}, {"packet", inner(PacketType::telephony)}}},
        {"number", {{"phoneId", "p"}, {"phoneName", 4}, {"packet", inner(PacketType::telephony)}}},
    };
    for (const auto& [name, body] : names) {
        auto message = Relay::message(relayWith(body));
        ASSERT_TRUE(message) << name;
        EXPECT_EQ(message->phoneName, "Phone") << name;
    }
    auto arrayBody = Relay::message(
        relayWith({{"phoneId", "p"}, {"packet", inner(PacketType::telephony, JSONArray{1, 2})}}));
    ASSERT_TRUE(arrayBody);
    EXPECT_TRUE(arrayBody->packet.body.empty());
    auto noBody = Relay::message(
        relayWith({{"phoneId", "p"}, {"packet", JSONObject{{"type", PacketType::telephony}}}}));
    ASSERT_TRUE(noBody);
    EXPECT_TRUE(noBody->packet.body.empty());
}

}  // namespace
}  // namespace pontil
