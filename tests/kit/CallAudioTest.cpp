#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/CallAudio.h"

namespace pontil {
namespace {

TEST(CallAudio, NormalizeAddress) {
    struct Case {
        std::optional<std::string> input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"aa-bb-cc-dd-ee-ff", "AA:BB:CC:DD:EE:FF"},
        {"001122334455", "00:11:22:33:44:55"},
        {"0a:1B:2c:3D:4e:5F", "0A:1B:2C:3D:4E:5F"},
        {" aa.bb.cc dd:ee ff ", "AA:BB:CC:DD:EE:FF"},
        {"aabbccddeef", std::nullopt},
        {"aabbccddeeff0", std::nullopt},
        {"aabbccddeeg0", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        // Letters outside ASCII are kept and then refused, not dropped.
        {"aabbccddeeff\u00e9", std::nullopt},
        {"aabbccddee\u00e9f", std::nullopt},
        {"aabbccddeef\u0301f", std::nullopt},
        {"\uff41abbccddeeff", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallAudio::normalizeAddress(c.input), c.expected) << c.input.value_or("<none>");
}

TEST(CallAudio, RequestRoundTripAndBuilder) {
    CallAudio::Request request{CallAudio::Action::pair, "AA:BB:CC:DD:EE:FF", "My Laptop"};
    NetworkPacket packet = CallAudio::request(request);
    EXPECT_EQ(packet.type, PacketType::callAudioRequest);
    EXPECT_EQ(
        packet.body,
        (JSONObject{{"action", "pair"}, {"address", "AA:BB:CC:DD:EE:FF"}, {"name", "My Laptop"}}));
    EXPECT_EQ(CallAudio::request(packet), request);

    // The builder writes the address as stored, unnormalised.
    NetworkPacket raw =
        CallAudio::request(CallAudio::Request{CallAudio::Action::status, "aa-bb", std::nullopt});
    EXPECT_EQ(raw.body, (JSONObject{{"action", "status"}, {"address", "aa-bb"}}));
}

TEST(CallAudio, RequestReading) {
    using R = CallAudio::Request;
    struct Case {
        const char* name;
        JSONObject body;
        std::optional<R> expected;
    };
    const Case cases[] = {
        {"normalises the address",
         {{"action", "status"}, {"address", "aa-bb-cc-dd-ee-ff"}},
         R{CallAudio::Action::status, "AA:BB:CC:DD:EE:FF", std::nullopt}},
        {"invalid address", {{"action", "status"}, {"address", "aa-bb-cc"}}, std::nullopt},
        {"address not a string", {{"action", "status"}, {"address", 12}}, std::nullopt},
        {"no address", {{"action", "pair"}}, std::nullopt},
        {"capital action", {{"action", "Pair"}, {"address", "001122334455"}}, std::nullopt},
        {"blank name",
         {{"action", "pair"}, {"address", "001122334455"}, {"name", "   "}},
         R{CallAudio::Action::pair, "00:11:22:33:44:55", std::nullopt}},
        {"name kept untrimmed",
         {{"action", "pair"}, {"address", "001122334455"}, {"name", " Mac "}},
         R{CallAudio::Action::pair, "00:11:22:33:44:55", " Mac "}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallAudio::request(NetworkPacket(PacketType::callAudioRequest, c.body)),
                  c.expected)
            << c.name;
    EXPECT_FALSE(CallAudio::request(
        NetworkPacket(PacketType::callAudio, {{"action", "pair"}, {"address", "001122334455"}})));
}

TEST(CallAudio, StatusReading) {
    using S = CallAudio::Status;
    struct Case {
        const char* name;
        JSONObject body;
        S expected;
    };
    const Case cases[] = {
        {"empty body", {}, S{}},
        {"paired as string",
         {{"paired", "true"}, {"bluetoothOn", true}},
         S{true, false, false, false, std::nullopt}},
        {"all set",
         {{"bluetoothOn", true},
          {"allowed", true},
          {"paired", true},
          {"connected", true},
          {"name", "Pixel"}},
         S{true, true, true, true, "Pixel"}},
        {"blank name", {{"name", "\t "}}, S{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallAudio::status(NetworkPacket(PacketType::callAudio, c.body)), c.expected)
            << c.name;
    EXPECT_FALSE(CallAudio::status(NetworkPacket(PacketType::callAudioRequest, {})));

    S status{true, false, true, false, "Phone"};
    NetworkPacket packet = CallAudio::status(status);
    EXPECT_EQ(packet.body, (JSONObject{{"bluetoothOn", true},
                                       {"allowed", false},
                                       {"paired", true},
                                       {"connected", false},
                                       {"name", "Phone"}}));
    EXPECT_EQ(CallAudio::status(packet), status);
    EXPECT_FALSE(CallAudio::status(S{}).body.contains("name"));
}

}  // namespace
}  // namespace pontil
