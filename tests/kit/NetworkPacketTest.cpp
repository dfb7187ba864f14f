#include <gtest/gtest.h>

#include <cmath>

#include "PontilKit/base/NetworkPacket.h"

using namespace pontil;

namespace {

std::string errorOf(std::string_view text) {
    try {
        NetworkPacket::parse(text);
    } catch (const ProtocolError& e) {
        return e.description();
    }
    return "";
}

TEST(NetworkPacketSerialize, WritesSortedMembersOnOneLine) {
    struct Case {
        NetworkPacket packet;
        const char* wire;
    };
    const Case cases[] = {
        {NetworkPacket("kdeconnect.ping", {}, 1),
         "{\"body\":{},\"id\":1,\"type\":\"kdeconnect.ping\"}\n"},
        {NetworkPacket("t", {}, 2, 0), "{\"body\":{},\"id\":2,\"payloadSize\":0,\"type\":\"t\"}\n"},
        {NetworkPacket("t", {{"path", "/sdcard/DCIM/a.jpg"}}, 3, 10, JSONObject{{"port", 1739}}),
         "{\"body\":{\"path\":\"/sdcard/DCIM/a.jpg\"},\"id\":3,\"payloadSize\":10,"
         "\"payloadTransferInfo\":{\"port\":1739},\"type\":\"t\"}\n"},
        {NetworkPacket("t", {{"text", "a\nb"}, {"b", 1.5}, {"a", false}}, -4),
         "{\"body\":{\"a\":false,\"b\":1.5,\"text\":\"a\\nb\"},\"id\":-4,\"type\":\"t\"}\n"},
        {NetworkPacket("t", {}, 5, std::nullopt, JSONObject{}),
         "{\"body\":{},\"id\":5,\"payloadTransferInfo\":{},\"type\":\"t\"}\n"},
    };
    for (const auto& c : cases) {
        std::string wire = c.packet.serialize();
        EXPECT_EQ(wire, c.wire);
        EXPECT_EQ(std::count(wire.begin(), wire.end(), '\n'), 1);
    }
}

TEST(NetworkPacketSerialize, FailsOnUnwritableNumbers) {
    NetworkPacket inBody("t", {{"x", JSONArray{std::nan("")}}}, 1);
    EXPECT_THROW(inBody.serialize(), ProtocolError);
    NetworkPacket inInfo("t", {}, 1, 1, JSONObject{{"port", INFINITY}});
    EXPECT_THROW(inInfo.serialize(), ProtocolError);
}

TEST(NetworkPacketSerialize, BuildersStampTheCurrentTime) {
    int64_t before = nowMillis().time_since_epoch().count();
    NetworkPacket p("t");
    EXPECT_GE(p.id, before);
    EXPECT_LE(p.id, nowMillis().time_since_epoch().count());
}

TEST(NetworkPacketParse, ReadsIdLeniently) {
    const std::pair<const char*, int64_t> cases[] = {
        {R"({"type":"t","id":12})", 12},
        {R"({"type":"t","id":"12"})", 12},
        {R"({"type":"t","id":"-12"})", -12},
        {R"({"type":"t","id":"+12"})", 12},
        {R"({"type":"t","id":"12a"})", 0},
        {R"({"type":"t","id":""})", 0},
        {R"({"type":"t","id":"-"})", 0},
        {R"({"type":"t","id":" 12"})", 0},
        {R"({"type":"t","id":"99999999999999999999"})", 0},
        {R"({"type":"t","id":"-9223372036854775808"})", INT64_MIN},
        {R"({"type":"t","id":1.5})", 0},
        {R"({"type":"t","id":true})", 0},
        {R"({"type":"t"})", 0},
        {R"({"type":"t","id":12.0})", 12},
        {R"({"type":"t","id":1e19})", 0},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(NetworkPacket::parse(text).id, id) << text;
}

TEST(NetworkPacketParse, TakesOnlyWellFormedMembers) {
    auto p = NetworkPacket::parse(
        R"({"type":"t","body":[1],"payloadSize":"10","payloadTransferInfo":5,"x":1})");
    EXPECT_TRUE(p.body.empty());
    EXPECT_FALSE(p.payloadSize);
    EXPECT_FALSE(p.payloadTransferInfo);
    EXPECT_TRUE(NetworkPacket::parse(R"({"type":"t","body":"s"})").body.empty());
    auto q = NetworkPacket::parse(
        "{\"type\":\"t\",\"payloadSize\":10.0,\"payloadTransferInfo\":{\"port\":1739}}\n");
    EXPECT_EQ(q.payloadSize, 10);
    EXPECT_EQ(q.payloadPort(), 1739);
}

TEST(NetworkPacketParse, ReportsEachRejection) {
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "packet is not an object"},
        {"5", "packet is not an object"},
        {"\"s\"", "packet is not an object"},
        {R"({"type":5})", "missing type"},
        {R"({"id":1})", "missing type"},
        {R"({"type":"t")", "invalid JSON"},
        {"", "invalid JSON"},
        {"{\"type\":\"t\"}\n{}", "invalid JSON"},
    };
    for (const auto& [text, error] : cases) EXPECT_EQ(errorOf(text), error) << text;
}

TEST(NetworkPacketParse, RoundTripsExceptIntegralDoubles) {
    NetworkPacket p("kdeconnect.share.request",
                    {{"filename", "a/b.txt"}, {"n", 3}, {"f", 0.25}, {"d", 4.0}}, 77, 1024,
                    JSONObject{{"port", 1740}});
    NetworkPacket back = NetworkPacket::parse(p.serialize());
    EXPECT_EQ(back.body.at("d"), JSONValue(4));
    back.body["d"] = 4.0;
    EXPECT_EQ(back, p);
}

TEST(NetworkPacketReaders, AnswerOnlyForTheirKind) {
    NetworkPacket p("t",
                    {{"i", 5},
                     {"di", 6.0},
                     {"d", 2.5},
                     {"s", "x"},
                     {"b", true},
                     {"list", JSONArray{"a", 1, "b", nullptr}},
                     {"big", 1e19}},
                    1);
    EXPECT_EQ(p.readInt("i"), 5);
    EXPECT_EQ(p.readInt("di"), 6);
    EXPECT_FALSE(p.readInt("d"));
    EXPECT_FALSE(p.readInt("big"));
    EXPECT_FALSE(p.readInt("s"));
    EXPECT_FALSE(p.readInt("missing"));
    EXPECT_EQ(p.readDouble("i"), 5.0);
    EXPECT_EQ(p.readDouble("d"), 2.5);
    EXPECT_FALSE(p.readDouble("b"));
    EXPECT_EQ(p.readString("s"), "x");
    EXPECT_FALSE(p.readString("i"));
    EXPECT_EQ(p.readBool("b"), true);
    EXPECT_FALSE(p.readBool("i"));
    EXPECT_EQ(p.stringList("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(p.stringList("s").empty());
    EXPECT_TRUE(p.stringList("missing").empty());
}

TEST(NetworkPacketReaders, PayloadPortStaysInRange) {
    const std::pair<JSONValue, std::optional<uint16_t>> cases[] = {
        {1739, 1739},       {1739.0, 1739},         {0, 0},
        {65535, 65535},     {65536, std::nullopt},  {70000, std::nullopt},
        {-1, std::nullopt}, {"1739", std::nullopt}, {1739.5, std::nullopt},
    };
    for (const auto& [port, want] : cases) {
        NetworkPacket p("t", {}, 1, 1, JSONObject{{"port", port}});
        EXPECT_EQ(p.payloadPort(), want) << *port.encoded();
    }
    EXPECT_FALSE(NetworkPacket("t").payloadPort());
    EXPECT_FALSE(NetworkPacket("t", {}, 1, 1, JSONObject{{"host", "x"}}).payloadPort());
}

}  // namespace
