#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/PhoneNotification.h"

namespace pontil {
namespace {

NetworkPacket notification(JSONObject body) {
    return NetworkPacket(PacketType::notification, std::move(body));
}

TEST(PhoneNotification, RemovalAndPostingAreToldApart) {
    struct Case {
        const char* name;
        JSONObject body;
        bool isNotification;
        std::optional<std::string> cancelled;
    };
    const Case cases[] = {
        {"removal", {{"id", "n1"}, {"isCancel", true}}, false, "n1"},
        {"removal with empty id", {{"id", ""}, {"isCancel", true}}, false, ""},
        {"removal without id", {{"isCancel", true}}, false, std::nullopt},
        {"isCancel false", {{"id", "n1"}, {"isCancel", false}}, true, std::nullopt},
        {"isCancel as string", {{"id", "n1"}, {"isCancel", "true"}}, true, std::nullopt},
        {"empty id", {{"id", ""}}, true, std::nullopt},
        {"numeric id", {{"id", 5}}, false, std::nullopt},
        {"no id", {{"title", "t"}}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        NetworkPacket packet = notification(c.body);
        EXPECT_EQ(PhoneNotification::fromPacket(packet).has_value(), c.isNotification) << c.name;
        EXPECT_EQ(PhoneNotification::cancelledId(packet), c.cancelled) << c.name;
    }
    NetworkPacket request(PacketType::notificationRequest, {{"id", "n1"}, {"isCancel", true}});
    EXPECT_FALSE(PhoneNotification::fromPacket(request));
    EXPECT_FALSE(PhoneNotification::cancelledId(request));
    EXPECT_FALSE(PhoneNotification::fromPacket(
        NetworkPacket(PacketType::notificationRequest, {{"id", "n1"}})));

    NetworkPacket cancel = PhoneNotification::cancelPacket("n7");
    EXPECT_EQ(cancel.body, (JSONObject{{"id", "n7"}, {"isCancel", true}}));
    EXPECT_EQ(PhoneNotification::cancelledId(cancel), "n7");
}

TEST(PhoneNotification, TimeReadAsStringOrNumber) {
    struct Case {
        const char* name;
        std::optional<JSONValue> value;
        int64_t expected;
    };
    const Case cases[] = {
        {"digits", "1700000000123", 1700000000123},
        {"plus sign", "+1700000000123", 1700000000123},
        {"minus sign", "-42", -42},
        {"integer", 1700000000123, 1700000000123},
        {"zero fraction", 1700000000123.0, 1700000000123},
        {"largest", "9223372036854775807", INT64_MAX},
        {"overflow", "9223372036854775808", 0},
        {"letter", "17a", 0},
        {"blank", "", 0},
        {"spaces", " 17", 0},
        {"fraction", 17.5, 0},
        {"bool", true, 0},
        {"missing", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        JSONObject body{{"id", "n"}};
        if (c.value) body.emplace("time", *c.value);
        auto n = PhoneNotification::fromPacket(notification(body));
        ASSERT_TRUE(n) << c.name;
        EXPECT_EQ(n->time, c.expected) << c.name;
    }
}

TEST(PhoneNotification, OptionalFieldsAndDefaults) {
    auto n = PhoneNotification::fromPacket(
        notification({{"id", "n"},
                      {"requestReplyId", ""},
                      {"payloadHash", ""},
                      {"actions", JSONArray{"Reply", "", 3, "Archive"}},
                      {"appName", 4},
                      {"isClearable", "no"},
                      {"silent", 1}}));
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->replyId);
    EXPECT_FALSE(n->iconHash);
    EXPECT_EQ(n->actions, (std::vector<std::string>{"Reply", "Archive"}));
    EXPECT_EQ(n->appName, "");
    EXPECT_TRUE(n->isClearable);
    EXPECT_FALSE(n->silent);

    auto sparse = PhoneNotification::fromPacket(notification({{"id", "n"}, {"actions", "Reply"}}));
    EXPECT_EQ(*sparse, (PhoneNotification{.id = "n"}));
}

TEST(PhoneNotification, ToPacket) {
    struct Case {
        const char* title;
        const char* text;
        const char* ticker;
    };
    const Case tickers[] = {
        {"Ann", "Hi", "Ann: Hi"}, {"", "Hi", "Hi"}, {"Ann", "", "Ann"}, {"", "", ""}};
    for (const Case& c : tickers) {
        PhoneNotification n{.id = "n", .title = c.title, .text = c.text};
        EXPECT_EQ(n.toPacket().readString("ticker"), c.ticker) << c.title << "|" << c.text;
    }

    PhoneNotification bare{.id = "n1", .appName = "Mail"};
    NetworkPacket packet = bare.toPacket();
    EXPECT_EQ(packet.type, PacketType::notification);
    EXPECT_EQ(packet.body, (JSONObject{{"id", "n1"},
                                       {"appName", "Mail"},
                                       {"title", ""},
                                       {"text", ""},
                                       {"ticker", ""},
                                       {"time", "0"},
                                       {"isClearable", true},
                                       {"silent", false}}));

    PhoneNotification full{.id = "n2",
                           .appName = "Chat",
                           .title = "Bo",
                           .text = "Yo",
                           .time = -5,
                           .isClearable = false,
                           .replyId = "r1",
                           .silent = true,
                           .iconHash = "d41d8cd98f00b204e9800998ecf8427e",
                           .actions = {"Like", "Mute"}};
    NetworkPacket written = full.toPacket();
    EXPECT_EQ(written.readString("time"), "-5");
    EXPECT_EQ(written.stringList("actions"), (std::vector<std::string>{"Like", "Mute"}));
    EXPECT_EQ(written.readString("payloadHash"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_FALSE(written.payloadSize);
    EXPECT_EQ(PhoneNotification::fromPacket(written), full);
}

TEST(PhoneNotification, IconHashIsMd5InLowerCaseHex) {
    struct Case {
        std::string bytes;
        const char* md5;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        // A digest that begins with a zero byte keeps its leading zeros.
        {"jk8ssl", "0000000018e6137ac2caab16074784a6"},
        {std::string("\x00\xff", 2), "d07d34efac6328007ad67c7e0a985e00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PhoneNotification::iconHashOf(c.bytes), c.md5) << c.md5;
        EXPECT_TRUE(PhoneNotification::isIconHash(c.md5));
    }
    const std::vector<uint8_t> bytes{'a', 'b', 'c'};
    EXPECT_EQ(PhoneNotification::iconHashOf(bytes), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(PhoneNotification, OnlyThirtyTwoHexDigitsPassAsAFileName) {
    for (const char* bad :
         {"", "../../.ssh/authorized_keys", "d41d8cd98f00b204e9800998ecf8427",
          "d41d8cd98f00b204e9800998ecf8427e0", "d41d8cd98f00b204e9800998ecf8427g",
          "d41d8cd98f00b204e98/0998ecf8427e", "d41d8cd98f00b204e9800998ecf8427\n"})
        EXPECT_FALSE(PhoneNotification::isIconHash(bad)) << bad;
    EXPECT_TRUE(PhoneNotification::isIconHash("D41D8CD98F00B204E9800998ECF8427E"));
}

TEST(NotificationAction, Reading) {
    struct Case {
        const char* name;
        JSONObject body;
        std::optional<NotificationAction> expected;
    };
    const Case cases[] = {
        {"valid", {{"key", "n1"}, {"action", "Reply"}}, NotificationAction{"n1", "Reply"}},
        {"empty key", {{"key", ""}, {"action", "Reply"}}, std::nullopt},
        {"empty action", {{"key", "n1"}, {"action", ""}}, std::nullopt},
        {"numeric key", {{"key", 1}, {"action", "Reply"}}, std::nullopt},
        {"no action", {{"key", "n1"}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            NotificationAction::fromPacket(NetworkPacket(PacketType::notificationAction, c.body)),
            c.expected)
            << c.name;
    EXPECT_FALSE(
        NotificationAction::fromPacket(notification({{"key", "n1"}, {"action", "Reply"}})));
    EXPECT_EQ(NotificationAction::fromPacket(NotificationRequests::action("n1", "Archive")),
              (NotificationAction{"n1", "Archive"}));
}

TEST(NotificationRequests, Builders) {
    struct Case {
        NetworkPacket packet;
        std::string_view type;
        JSONObject body;
    };
    const Case cases[] = {
        {NotificationRequests::requestAll(), PacketType::notificationRequest, {{"request", true}}},
        {NotificationRequests::dismiss("n1"), PacketType::notificationRequest, {{"cancel", "n1"}}},
        {NotificationRequests::reply("r1", "On my way"),
         PacketType::notificationReply,
         {{"requestReplyId", "r1"}, {"message", "On my way"}}},
        {NotificationRequests::action("n1", "Archive"),
         PacketType::notificationAction,
         {{"key", "n1"}, {"action", "Archive"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.packet.type, c.type);
        EXPECT_EQ(c.packet.body, c.body);
        EXPECT_FALSE(c.packet.payloadSize);
        EXPECT_FALSE(c.packet.payloadTransferInfo);
    }
}

}  // namespace
}  // namespace pontil
