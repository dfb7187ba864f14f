#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "PontilKit/tv/CastMessage.h"
#include "PontilKit/tv/GoogleCast.h"
#include "tests/kit/NodePeer.h"
#include "tests/kit/TvPrinters.h"

namespace pontil {

inline void PrintTo(const CastMessage& m, std::ostream* os) {
    *os << "{" << m.source << " -> " << m.destination << " on " << m.channel << ": "
        << (m.payload.size() > 80 ? m.payload.substr(0, 80) + "..." : m.payload) << "}";
}

namespace cast_message_tests {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes ascii(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// A length-delimited field whose text is shorter than 128 bytes.
Bytes text(uint8_t tag, std::string_view s) {
    return Bytes{tag, static_cast<uint8_t>(s.size())} + ascii(s);
}

const CastMessage kConnect{"sender-0", "receiver-0", std::string(GoogleCast::connection),
                           GoogleCast::encode(GoogleCast::connect())};

TEST(CastMessage, ConnectEncodesToTheWireBytesAndBack) {
    Bytes expected = Bytes{0x08, 0x00} + text(0x12, "sender-0") + text(0x1A, "receiver-0") +
                     Bytes{0x22, 0x28} + ascii(GoogleCast::connection) + Bytes{0x28, 0x00} +
                     text(0x32, "{\"type\":\"CONNECT\"}");
    EXPECT_EQ(kConnect.encode(), expected);
    EXPECT_EQ(CastMessage::decode(expected), kConnect);
}

TEST(CastMessage, WritesLengthsAsVarintsAndEmptyTextWithLengthZero) {
    struct Case {
        size_t payloadSize;
        Bytes length;
    };
    const Case cases[] = {{0, {0x00}},
                          {127, {0x7F}},
                          {128, {0x80, 0x01}},
                          {200, {0xC8, 0x01}},
                          {16383, {0xFF, 0x7F}},
                          {16384, {0x80, 0x80, 0x01}},
                          {70000, {0xF0, 0xA2, 0x04}}};
    for (const auto& c : cases) {
        CastMessage m{"", "", "ns", std::string(c.payloadSize, 'p')};
        Bytes head = Bytes{0x08, 0x00, 0x12, 0x00, 0x1A, 0x00} + text(0x22, "ns") +
                     Bytes{0x28, 0x00, 0x32} + c.length;
        auto bytes = m.encode();
        ASSERT_EQ(bytes.size(), head.size() + c.payloadSize) << c.payloadSize;
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + head.size()), head) << c.payloadSize;
        EXPECT_EQ(CastMessage::decode(bytes), m) << c.payloadSize;
    }
}

TEST(CastMessage, DecodesFieldsInAnyOrderAndRefusesMalformedBytes) {
    const CastMessage m{"s", "d", "n", "p"};
    const Bytes ids = text(0x12, "s") + text(0x1A, "d");
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<CastMessage> expected;
    };
    const Case cases[] = {
        {"reordered",
         text(0x32, "p") + Bytes{0x28, 0x00} + text(0x22, "n") + text(0x1A, "d") +
             Bytes{0x08, 0x00} + text(0x12, "s"),
         m},
        {"extra varint field 9", ids + Bytes{0x48, 0x96, 0x01} + text(0x22, "n") + text(0x32, "p"),
         m},
        {"fixed 32 and 64-bit fields skipped",
         ids + Bytes{0x3D, 1, 2, 3, 4, 0x41, 1, 2, 3, 4, 5, 6, 7, 8} + text(0x22, "n") +
             text(0x32, "p"),
         m},
        {"byte payload ignored", ids + text(0x22, "n") + text(0x32, "p") + text(0x3A, "\xff\x00"),
         m},
        {"a repeated field's last value wins",
         text(0x22, "x") + ids + text(0x22, "n") + text(0x32, "p"), m},
        {"absent ids and payload read empty", text(0x22, "n"), CastMessage{"", "", "n", ""}},
        {"ten-byte varint",
         ids + Bytes{0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01} +
             text(0x22, "n") + text(0x32, "p"),
         m},
        {"no field 4", ids + text(0x32, "p"), std::nullopt},
        {"empty", {}, std::nullopt},
        {"wire type 3", text(0x22, "n") + Bytes{0x4B}, std::nullopt},
        {"wire type 4", text(0x22, "n") + Bytes{0x4C}, std::nullopt},
        {"wire type 7", text(0x22, "n") + Bytes{0x4F}, std::nullopt},
        {"length past the end", text(0x22, "n") + Bytes{0x32, 0x05, 'a', 'b'}, std::nullopt},
        {"huge length", text(0x22, "n") + Bytes{0x32, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, std::nullopt},
        {"short trailing 64-bit field", text(0x22, "n") + Bytes{0x41, 1, 2, 3, 4, 5, 6, 7},
         std::nullopt},
        {"short trailing 32-bit field", text(0x22, "n") + Bytes{0x3D, 1, 2, 3}, std::nullopt},
        {"eleven-byte varint",
         text(0x22, "n") +
             Bytes{0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
         std::nullopt},
        {"varint cut off", text(0x22, "n") + Bytes{0x08, 0x80}, std::nullopt},
        {"tag cut off", text(0x22, "n") + Bytes{0x80}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CastMessage::decode(c.bytes), c.expected) << c.name;
}

TEST(CastMessage, InvalidUtf8DecodesWithReplacementCharacters) {
    auto bytes = text(0x12,
                      "a\xff"
                      "b") +
                 text(0x22, "n\xc3") + text(0x32, "\xe2\x82");
    auto m = CastMessage::decode(bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->source,
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(m->channel, "n\xEF\xBF\xBD");
    EXPECT_EQ(m->payload.find("\xEF\xBF\xBD"), 0u);
}

// castv2 is an independent sender library; its codec is protobufjs over the
// published cast_channel.proto.
TEST(CastMessagePeer, EncodingsMatchCastv2ByteForByteBothWays) {
    PONTIL_NEED_NODE_PEERS();
    std::string nonAscii = "{\"title\":\"Caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xAC\"}";
    const std::vector<CastMessage> messages = {
        kConnect,
        {"", "", "", ""},
        {"sender-0", "receiver-0", std::string(GoogleCast::heartbeat),
         GoogleCast::encode(GoogleCast::ping())},
        {"sender-0", "receiver-0", std::string(GoogleCast::receiverNamespace),
         GoogleCast::encode(GoogleCast::launch(1))},
        {"sender-0", "web-5", std::string(GoogleCast::mediaNamespace),
         GoogleCast::encode(GoogleCast::load(2, "http://10.0.0.2:8080/t/a.mp4", "A", "video/mp4"))},
        {"sender-0", "receiver-0", std::string(GoogleCast::receiverNamespace),
         std::string(200, 'x')},
        {"sender-0", "receiver-0", std::string(GoogleCast::mediaNamespace),
         std::string(70000, 'y')},
        {"s\xC3\xA9nder", "r\xE2\x82\xAC", "urn:x-cast:\xE6\x97\xA5", nonAscii},
    };
    auto field = [](const std::string& s) {
        std::string word = "x";
        return word += test::hex(Bytes(s.begin(), s.end()));
    };
    std::vector<std::string> lines;
    for (const auto& m : messages) {
        lines.push_back("encode " + field(m.source) + " " + field(m.destination) + " " +
                        field(m.channel) + " " + field(m.payload));
        lines.push_back("decode x" + test::hex(m.encode()));
    }
    auto answers = test::runNodePeer("cast_peer.js", lines);
    ASSERT_EQ(answers.size(), lines.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        const auto& theirs = answers[2 * i];
        EXPECT_EQ(theirs, test::hex(m.encode())) << i;
        EXPECT_EQ(CastMessage::decode(test::unhex(theirs)), m) << i;
        EXPECT_EQ(answers[2 * i + 1], field(m.source) + " " + field(m.destination) + " " +
                                          field(m.channel) + " " + field(m.payload))
            << i;
    }
}

TEST(GoogleCast, BuildersWriteTheRequestBodies) {
    using O = JSONObject;
    auto media = [](std::string_view mime, int64_t metadataType) {
        return O{{"type", "LOAD"},
                 {"requestId", 4},
                 {"autoplay", true},
                 {"media", O{{"contentId", "http://h/a"},
                             {"contentType", mime},
                             {"streamType", "BUFFERED"},
                             {"metadata", O{{"metadataType", metadataType}, {"title", "T"}}}}}};
    };
    struct Case {
        const char* name;
        JSONObject built;
        JSONObject expected;
    };
    const Case cases[] = {
        {"connect", GoogleCast::connect(), O{{"type", "CONNECT"}}},
        {"ping", GoogleCast::ping(), O{{"type", "PING"}}},
        {"pong", GoogleCast::pong(), O{{"type", "PONG"}}},
        {"launch", GoogleCast::launch(3),
         O{{"type", "LAUNCH"}, {"requestId", 3}, {"appId", "CC1AD845"}}},
        {"receiver status", GoogleCast::receiverStatus(3),
         O{{"type", "GET_STATUS"}, {"requestId", 3}}},
        {"stop app", GoogleCast::stopApp(3, "s-1"),
         O{{"type", "STOP"}, {"requestId", 3}, {"sessionId", "s-1"}}},
        {"volume 42", GoogleCast::setVolume(3, 42),
         O{{"type", "SET_VOLUME"}, {"requestId", 3}, {"volume", O{{"level", 0.42}}}}},
        {"volume 150 clamps", GoogleCast::setVolume(3, 150),
         O{{"type", "SET_VOLUME"}, {"requestId", 3}, {"volume", O{{"level", 1.0}}}}},
        {"volume -3 clamps", GoogleCast::setVolume(3, -3),
         O{{"type", "SET_VOLUME"}, {"requestId", 3}, {"volume", O{{"level", 0.0}}}}},
        {"load photo", GoogleCast::load(4, "http://h/a", "T", "image/jpeg"),
         media("image/jpeg", 4)},
        {"load music", GoogleCast::load(4, "http://h/a", "T", "audio/mpeg"),
         media("audio/mpeg", 3)},
        {"load video", GoogleCast::load(4, "http://h/a", "T", "video/mp4"), media("video/mp4", 1)},
        {"load unknown kind", GoogleCast::load(4, "http://h/a", "T", "application/x"),
         media("application/x", 1)},
        {"media status", GoogleCast::mediaStatus(5, std::nullopt),
         O{{"type", "GET_STATUS"}, {"requestId", 5}}},
        {"media status of a session", GoogleCast::mediaStatus(5, 9),
         O{{"type", "GET_STATUS"}, {"requestId", 5}, {"mediaSessionId", 9}}},
        {"play", GoogleCast::play(5, 9),
         O{{"type", "PLAY"}, {"requestId", 5}, {"mediaSessionId", 9}}},
        {"pause", GoogleCast::pause(5, 9),
         O{{"type", "PAUSE"}, {"requestId", 5}, {"mediaSessionId", 9}}},
        {"stop", GoogleCast::stop(5, 9),
         O{{"type", "STOP"}, {"requestId", 5}, {"mediaSessionId", 9}}},
        {"seek", GoogleCast::seek(5, 9, 1500),
         O{{"type", "SEEK"}, {"requestId", 5}, {"mediaSessionId", 9}, {"currentTime", 1.5}}},
        {"seek before the start", GoogleCast::seek(5, 9, -500),
         O{{"type", "SEEK"}, {"requestId", 5}, {"mediaSessionId", 9}, {"currentTime", 0.0}}},
    };
    // JSONValue keeps ints and doubles apart, so these also check which is sent.
    for (const auto& c : cases) EXPECT_EQ(JSONValue(c.built), JSONValue(c.expected)) << c.name;
}

TEST(GoogleCast, EncodesCompactlyAndParsesOnlyObjects) {
    EXPECT_EQ(GoogleCast::encode(GoogleCast::launch(7)),
              "{\"appId\":\"CC1AD845\",\"requestId\":7,\"type\":\"LAUNCH\"}");
    EXPECT_EQ(GoogleCast::encode(JSONObject{{"x", std::numeric_limits<double>::quiet_NaN()}}),
              "{}");
    EXPECT_EQ(GoogleCast::parse(" {\"a\": [1]} "), (JSONObject{{"a", JSONValue::array({1})}}));
    for (const char* notObject : {"[1]", "\"x\"", "3", "null", "", "{", "{} {}"}) {
        EXPECT_EQ(GoogleCast::parse(notObject), std::nullopt) << notObject;
    }
}

std::optional<JSONObject> json(const char* text) {
    return GoogleCast::parse(text);
}

TEST(GoogleCast, ReadsTypeAndRequestId) {
    struct Case {
        const char* message;
        std::optional<std::string> type;
        std::optional<int64_t> requestId;
    };
    const Case cases[] = {
        {R"({"type":"PONG","requestId":7})", "PONG", 7},
        {R"({"type":"X","requestId":7.0})", "X", 7},
        {R"({"requestId":7.9})", std::nullopt, 7},
        {R"({"requestId":-2.5})", std::nullopt, -2},
        {R"({"type":3,"requestId":"7"})", std::nullopt, std::nullopt},
        {R"({"requestId":true})", std::nullopt, std::nullopt},
        {R"({"requestId":1e19})", std::nullopt, std::nullopt},
        {R"({"requestId":-9223372036854775808})", std::nullopt,
         std::numeric_limits<int64_t>::min()},
        {R"({})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto message = json(c.message);
        ASSERT_TRUE(message) << c.message;
        EXPECT_EQ(GoogleCast::type(*message), c.type) << c.message;
        EXPECT_EQ(GoogleCast::requestId(*message), c.requestId) << c.message;
    }
}

TEST(GoogleCast, ReadsTheMediaPlayerFromReceiverStatus) {
    struct Case {
        const char* message;
        std::optional<CastApp> expected;
    };
    const Case cases[] = {
        {R"({"type":"RECEIVER_STATUS","status":{"applications":[{"appId":"CC1AD845","sessionId":"s","transportId":"t"}]}})",
         CastApp{"s", "t"}},
        {R"({"type":"RECEIVER_STATUS","status":{"applications":[{"appId":1},{"appId":"E8C28D3C","sessionId":"o","transportId":"o"},{"appId":"CC1AD845","sessionId":"s","transportId":"t"}]}})",
         CastApp{"s", "t"}},
        {R"({"type":"RECEIVER_STATUS","status":{"applications":[{"appId":"E8C28D3C","sessionId":"o","transportId":"o"}]}})",
         std::nullopt},
        {R"({"type":"RECEIVER_STATUS","status":{"applications":[{"appId":"CC1AD845","sessionId":"s"},{"appId":"CC1AD845","sessionId":"s","transportId":"t"}]}})",
         std::nullopt},
        {R"({"type":"RECEIVER_STATUS","status":{"applications":[{"appId":"CC1AD845","sessionId":1,"transportId":"t"}]}})",
         std::nullopt},
        {R"({"type":"RECEIVER_STATUS","status":{"applications":[5,{"appId":"CC1AD845","sessionId":"s","transportId":"t"}]}})",
         std::nullopt},
        {R"({"type":"RECEIVER_STATUS","status":{"applications":{}}})", std::nullopt},
        {R"({"type":"RECEIVER_STATUS","status":[]})", std::nullopt},
        {R"({"type":"RECEIVER_STATUS"})", std::nullopt},
        {R"({"type":"MEDIA_STATUS","status":{"applications":[{"appId":"CC1AD845","sessionId":"s","transportId":"t"}]}})",
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GoogleCast::mediaApp(*json(c.message)), c.expected) << c.message;
}

TEST(GoogleCast, ReadsTheVolumeLevelAsAPercentage) {
    struct Case {
        const char* level;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {"0.125", 13},
        {"0.494", 49},
        {"1", 100},
        {"0", 0},
        {"0.005", 1},
        {"1.5", 150},
        {"\"0.5\"", std::nullopt},
        {"null", std::nullopt},
        {"1e300", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string text =
            std::string(R"({"type":"RECEIVER_STATUS","status":{"volume":{"level":)") + c.level +
            R"(,"muted":true}}})";
        EXPECT_EQ(GoogleCast::volume(*json(text.c_str())), c.expected) << c.level;
    }
    EXPECT_EQ(GoogleCast::volume(*json(R"({"type":"RECEIVER_STATUS","status":{}})")), std::nullopt);
    EXPECT_EQ(
        GoogleCast::volume(*json(R"({"type":"MEDIA_STATUS","status":{"volume":{"level":1}}})")),
        std::nullopt);
}

TEST(GoogleCast, ReadsTheFirstMediaStatusEntry) {
    const CastMedia stoppedNoSession{std::nullopt, CastState::stopped, std::nullopt};
    struct Case {
        const char* message;
        std::optional<CastMedia> expected;
    };
    const Case cases[] = {
        {R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":3,"playerState":"IDLE","currentTime":12.5,"media":{"duration":60}}]})",
         CastMedia{3, CastState::stopped, CastPosition{12500, 60000}}},
        {R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":3,"playerState":"PLAYING","currentTime":12.5,"media":{"duration":-1}}]})",
         CastMedia{3, CastState::playing, CastPosition{12500, 0}}},
        {R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":3.0,"playerState":"BUFFERING","currentTime":0.0019}]})",
         CastMedia{3, CastState::loading, CastPosition{1, 0}}},
        {R"({"type":"MEDIA_STATUS","status":[{"playerState":"PAUSED","currentTime":1,"media":{"duration":"60"}},{"mediaSessionId":4}]})",
         CastMedia{std::nullopt, CastState::paused, CastPosition{1000, 0}}},
        {R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":"3","playerState":"playing","media":{"duration":60}}]})",
         CastMedia{}},
        {R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":3,"currentTime":1e17,"media":{"duration":1e300}}]})",
         CastMedia{3, std::nullopt, std::nullopt}},
        {R"({"type":"MEDIA_STATUS","status":[{"currentTime":9223372036854775,"media":{"duration":9223372036854776}}]})",
         CastMedia{std::nullopt, std::nullopt, CastPosition{9223372036854775000, 0}}},
        {R"({"type":"MEDIA_STATUS","status":[]})", stoppedNoSession},
        {R"({"type":"MEDIA_STATUS"})", stoppedNoSession},
        {R"({"type":"MEDIA_STATUS","status":{"mediaSessionId":3}})", stoppedNoSession},
        {R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":3},7]})", stoppedNoSession},
        {R"({"type":"RECEIVER_STATUS","status":[{"mediaSessionId":3}]})", std::nullopt},
        {R"({"status":[]})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GoogleCast::media(*json(c.message)), c.expected) << c.message;
}

TEST(GoogleCast, ReadsPlayerStatesExactly) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<CastState> expected;
    };
    const Case cases[] = {
        {"PLAYING", CastState::playing},
        {"PAUSED", CastState::paused},
        {"BUFFERING", CastState::loading},
        {"IDLE", CastState::stopped},
        {"idle", std::nullopt},
        {" IDLE", std::nullopt},
        {"LOADING", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GoogleCast::state(c.text), c.expected) << c.text.value_or("(none)");
}

TEST(GoogleCast, KnowsTheRefusalTypes) {
    for (auto type : {"LAUNCH_ERROR", "LOAD_FAILED", "LOAD_CANCELLED", "INVALID_REQUEST",
                      "INVALID_PLAYER_STATE"}) {
        EXPECT_TRUE(GoogleCast::isFailure(type)) << type;
    }
    for (auto type : {"MEDIA_STATUS", "RECEIVER_STATUS", "load_failed", ""}) {
        EXPECT_FALSE(GoogleCast::isFailure(type)) << type;
    }
}

}  // namespace
}  // namespace cast_message_tests
}  // namespace pontil
