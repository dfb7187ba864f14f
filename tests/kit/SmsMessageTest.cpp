#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/SmsMessage.h"

namespace pontil {
namespace {

JSONObject minimal(JSONObject extra = {}) {
    JSONObject o{{"_id", 1}, {"thread_id", 2}};
    for (auto& [k, v] : extra) o.insert_or_assign(k, v);
    return o;
}

TEST(SmsMessage, NumberRuleForIds) {
    struct Case {
        const char* name;
        JSONValue id;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {"integer", 17, 17},
        {"decimal string", "17", 17},
        {"plus sign", "+17", 17},
        {"minus sign", "-17", -17},
        {"integral double", 4.0, 4},
        {"smallest 64-bit as string", "-9223372036854775808", INT64_MIN},
        {"largest 64-bit as string", "9223372036854775807", INT64_MAX},
        {"overflowing string", "9223372036854775808", std::nullopt},
        {"fraction", 1.5, std::nullopt},
        {"2^63 as double", 9223372036854775808.0, std::nullopt},
        {"empty string", "", std::nullopt},
        {"sign only", "-", std::nullopt},
        {"spaces", " 17", std::nullopt},
        {"letters", "17a", std::nullopt},
        {"bool", true, std::nullopt},
        {"null", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        auto m = SmsMessage::fromJSON(JSONObject{{"_id", c.id}, {"thread_id", "4"}});
        EXPECT_EQ(m.has_value(), c.expected.has_value()) << c.name;
        if (m && c.expected) {
            EXPECT_EQ(m->id, *c.expected) << c.name;
        }
    }
    auto m = SmsMessage::fromJSON(JSONObject{{"_id", "17"}, {"thread_id", 4.0}});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 17);
    EXPECT_EQ(m->threadId, 4);
    EXPECT_FALSE(SmsMessage::fromJSON(JSONObject{{"_id", 1}}));
}

TEST(SmsMessage, DefaultsOfAMinimalMessage) {
    auto m = SmsMessage::fromJSON(minimal());
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (SmsMessage{.id = 1, .threadId = 2}));
    EXPECT_TRUE(m->isIncoming);
    EXPECT_TRUE(m->isRead);
    EXPECT_EQ(m->date, 0);
}

TEST(SmsMessage, TypeAndReadFlags) {
    struct Case {
        const char* name;
        JSONObject extra;
        bool incoming;
        bool read;
    };
    const Case cases[] = {
        {"type 2 is sent", {{"type", 2}}, false, true},
        {"type as string 2 is sent", {{"type", "2"}}, false, true},
        {"type 3 is incoming", {{"type", 3}}, true, true},
        {"type 1 is incoming", {{"type", 1}}, true, true},
        {"read 0 is unread", {{"read", 0}}, true, false},
        {"read 5 is read", {{"read", 5}}, true, true},
        {"read false is unread", {{"read", false}}, true, false},
        {"read string 0 is unread", {{"read", "0"}}, true, false},
        {"read letters is read", {{"read", "no"}}, true, true},
        {"read null is read", {{"read", nullptr}}, true, true},
    };
    for (const Case& c : cases) {
        auto m = SmsMessage::fromJSON(minimal(c.extra));
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(m->isIncoming, c.incoming) << c.name;
        EXPECT_EQ(m->isRead, c.read) << c.name;
    }
}

TEST(SmsMessage, AddressesAndAttachmentsSkipMalformedElements) {
    auto m = SmsMessage::fromJSON(minimal({
        {"body", "hi"},
        {"date", "1700000000000"},
        {"sub_id", 3.0},
        {"addresses",
         JSONArray{JSONObject{{"address", 5551234}}, "+1 555", JSONObject{{"address", "+1 555"}},
                   JSONObject{{"address", "+2"}, {"name", "Bo"}},
                   JSONObject{{"address", "+3"}, {"name", 7}}}},
        {"attachments", JSONArray{JSONObject{{"mime_type", "image/png"}},
                                  JSONObject{{"part_id", "x"}}, JSONObject{{"part_id", "12"}},
                                  JSONObject{{"part_id", 13},
                                             {"mime_type", "image/jpeg"},
                                             {"unique_identifier", "u"},
                                             {"encoded_thumbnail", "AAA="}}}},
    }));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->body, "hi");
    EXPECT_EQ(m->date, 1700000000000);
    EXPECT_EQ(m->subscriptionId, 3);
    EXPECT_EQ(m->addresses, (std::vector<SmsAddress>{{"+1 555"}, {"+2", "Bo"}, {"+3"}}));
    EXPECT_EQ(m->attachments, (std::vector<SmsAttachment>{{12, "", "", std::nullopt},
                                                          {13, "image/jpeg", "u", "AAA="}}));

    auto notLists = SmsMessage::fromJSON(
        minimal({{"addresses", "x"}, {"attachments", JSONObject{}}, {"body", 3}}));
    ASSERT_TRUE(notLists);
    EXPECT_TRUE(notLists->addresses.empty());
    EXPECT_TRUE(notLists->attachments.empty());
    EXPECT_EQ(notLists->body, "");
}

TEST(SmsMessage, ToJSONShapeAndRoundTrip) {
    SmsMessage one{.id = 5,
                   .threadId = 6,
                   .body = "yo",
                   .addresses = {{"+1"}},
                   .date = 99,
                   .isIncoming = false,
                   .isRead = false};
    const JSONObject expected{
        {"_id", 5},     {"thread_id", 6},
        {"body", "yo"}, {"date", 99},
        {"type", 2},    {"read", 0},
        {"event", 1},   {"addresses", JSONArray{JSONObject{{"address", "+1"}}}}};
    EXPECT_EQ(one.toJSON(), JSONValue(expected));

    SmsMessage group{
        .id = 7,
        .threadId = 8,
        .addresses = {{"+1", "A"}, {"+2"}, {"+3"}},
        .subscriptionId = 2,
        .attachments = {{1, "text/plain", "id1", std::nullopt}, {2, "image/png", "id2", "QQ=="}}};
    const JSONValue json = group.toJSON();
    const JSONObject* o = json.asObject();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->at("event"), JSONValue(2));
    EXPECT_EQ(o->at("sub_id"), JSONValue(2));
    EXPECT_EQ(o->at("type"), JSONValue(1));

    for (const SmsMessage& m : {one, group})
        EXPECT_EQ(SmsMessage::fromJSON(*m.toJSON().asObject()), m);
    EXPECT_FALSE(one.toJSON().asObject()->contains("attachments"));
    EXPECT_FALSE(one.toJSON().asObject()->contains("sub_id"));
}

TEST(Sms, MessagesPacket) {
    SmsMessage m{.id = 1, .threadId = 2, .body = "a"};
    NetworkPacket packet = Sms::messagesPacket({m, m});
    EXPECT_EQ(packet.type, PacketType::smsMessages);
    EXPECT_EQ(packet.readInt("version"), 2);
    EXPECT_EQ(Sms::messages(packet), (std::vector<SmsMessage>{m, m}));

    NetworkPacket none(PacketType::smsMessages, JSONObject{});
    EXPECT_EQ(Sms::messages(none), std::vector<SmsMessage>{});
    NetworkPacket mixed(PacketType::smsMessages,
                        {{"messages", JSONArray{3, JSONObject{{"_id", 9}}, m.toJSON()}}});
    EXPECT_EQ(Sms::messages(mixed), std::vector<SmsMessage>{m});
    EXPECT_FALSE(Sms::messages(
        NetworkPacket(PacketType::smsRequest, {{"messages", JSONArray{m.toJSON()}}})));
}

TEST(Sms, ConversationRequests) {
    EXPECT_EQ(Sms::requestConversations().type, PacketType::smsRequestConversations);
    EXPECT_TRUE(Sms::requestConversations().body.empty());

    NetworkPacket newest = Sms::requestConversation(4, std::nullopt, 50);
    EXPECT_EQ(newest.body, (JSONObject{{"threadID", 4}, {"numberToRequest", 50}}));
    NetworkPacket older = Sms::requestConversation(4, 1700, 50);
    EXPECT_EQ(
        older.body,
        (JSONObject{{"threadID", 4}, {"numberToRequest", 50}, {"rangeStartTimestamp", 1700}}));
    EXPECT_EQ(Sms::conversationRequest(older), (Sms::ConversationRequest{4, 1700, 50}));

    using C = Sms::ConversationRequest;
    struct Case {
        const char* name;
        JSONObject body;
        std::optional<C> expected;
    };
    const Case cases[] = {
        {"zero start",
         {{"threadID", 4}, {"rangeStartTimestamp", 0}},
         C{4, std::nullopt, std::nullopt}},
        {"negative start",
         {{"threadID", 4}, {"rangeStartTimestamp", -5}},
         C{4, std::nullopt, std::nullopt}},
        {"double thread", {{"threadID", 4.0}, {"numberToRequest", -3}}, C{4, std::nullopt, -3}},
        {"string thread", {{"threadID", "4"}}, std::nullopt},
        {"no thread", {{"numberToRequest", 3}}, std::nullopt},
        {"string start and count",
         {{"threadID", 1}, {"rangeStartTimestamp", "9"}, {"numberToRequest", "3"}},
         C{1, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            Sms::conversationRequest(NetworkPacket(PacketType::smsRequestConversation, c.body)),
            c.expected)
            << c.name;
}

TEST(Sms, SendRequests) {
    NetworkPacket packet = Sms::send({"+1", "+2"}, "hello", 3);
    EXPECT_EQ(packet.type, PacketType::smsRequest);
    EXPECT_EQ(packet.body, (JSONObject{{"version", 2},
                                       {"messageBody", "hello"},
                                       {"addresses", JSONArray{JSONObject{{"address", "+1"}},
                                                               JSONObject{{"address", "+2"}}}},
                                       {"subID", 3}}));
    EXPECT_EQ(Sms::sendRequest(packet), (Sms::SendRequest{{"+1", "+2"}, "hello", 3}));
    EXPECT_FALSE(Sms::send({"+1"}, "x").body.contains("subID"));

    using S = Sms::SendRequest;
    struct Case {
        const char* name;
        JSONObject body;
        std::optional<S> expected;
    };
    const Case cases[] = {
        {"empty array does not fall back",
         {{"messageBody", "x"}, {"addresses", JSONArray{}}, {"phoneNumber", "+1"}},
         std::nullopt},
        {"phoneNumber alone",
         {{"messageBody", "x"}, {"phoneNumber", "+1"}},
         S{{"+1"}, "x", std::nullopt}},
        {"addresses not an array",
         {{"messageBody", "x"}, {"addresses", "+9"}, {"phoneNumber", "+1"}},
         S{{"+1"}, "x", std::nullopt}},
        {"numeric body", {{"messageBody", 5}, {"phoneNumber", "+1"}}, std::nullopt},
        {"empty body allowed",
         {{"messageBody", ""}, {"phoneNumber", "+1"}},
         S{{"+1"}, "", std::nullopt}},
        {"malformed elements skipped",
         {{"messageBody", "x"},
          {"addresses",
           JSONArray{"+7", JSONObject{{"address", 7}}, JSONObject{{"address", "+8"}}}}},
         S{{"+8"}, "x", std::nullopt}},
        {"no recipient", {{"messageBody", "x"}}, std::nullopt},
        {"subID as string ignored",
         {{"messageBody", "x"}, {"phoneNumber", "+1"}, {"subID", "3"}},
         S{{"+1"}, "x", std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sms::sendRequest(NetworkPacket(PacketType::smsRequest, c.body)), c.expected)
            << c.name;
}

TEST(SmsAddress, HashTellsNoNameFromEmptyName) {
    std::hash<SmsAddress> h;
    EXPECT_EQ(h(SmsAddress("+1", "A")), h(SmsAddress("+1", "A")));
    EXPECT_NE(SmsAddress("+1"), SmsAddress("+1", ""));
    EXPECT_NE(h(SmsAddress("+1")), h(SmsAddress("+1", "")));
}

}  // namespace
}  // namespace pontil
