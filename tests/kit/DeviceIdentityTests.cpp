#include <gtest/gtest.h>

#include <set>

#include "PontilKit/link/DeviceIdentity.h"

namespace pontil {
namespace device_identity_tests {
namespace {

const std::string kId = "0123456789abcdef0123456789abcdef";

NetworkPacket identityPacket(JSONObject body) {
    return NetworkPacket(PacketType::identity, std::move(body));
}

JSONObject baseBody() {
    return JSONObject{{"deviceId", JSONValue(kId)}};
}

DeviceIdentity sample() {
    DeviceIdentity id;
    id.deviceId = kId;
    id.deviceName = "Kitchen Laptop";
    id.deviceType = DeviceType::laptop;
    id.protocolVersion = 8;
    id.incomingCapabilities = {"kdeconnect.ping", "kdeconnect.battery"};
    id.outgoingCapabilities = {"kdeconnect.ping"};
    return id;
}

TEST(DeviceIdentity, NewIdsAreLowerHexAndValid) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto id = DeviceIdentity::newDeviceId();
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        EXPECT_TRUE(DeviceIdentity::isValidDeviceId(id));
        EXPECT_EQ(id[12], '4');  // a version 4 UUID
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(DeviceIdentity, ValidIds) {
    struct Case {
        std::string id;
        bool valid;
    } cases[] = {
        {std::string(31, 'a'), false},
        {std::string(32, 'a'), true},
        {std::string(38, '_'), true},
        {std::string(39, 'a'), false},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789", true},
        {kId.substr(0, 31) + "-", false},
        {kId.substr(0, 31) + ".", false},
        {kId.substr(0, 31) + " ", false},
        {kId.substr(0, 30) + "\xc3\xa9", false},  // an accented letter (2 bytes, 31 characters)
        {kId.substr(0, 31) + "\xc3\xa9", false},  // the same with 32 characters
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceIdentity::isValidDeviceId(c.id), c.valid) << c.id;
}

TEST(DeviceIdentity, SanitizeName) {
    struct Case {
        std::string name, expected;
    } cases[] = {
        {"  Bob's (Phone)  ", "Bobs Phone"},
        {"\"',;:.!?()[]<>  \t", "Fallback"},
        {"", "Fallback"},
        {std::string(40, 'x'), std::string(32, 'x')},
        {"Line\nBreak", "Line\nBreak"},
        {"\nName\n", "\nName\n"},              // line breaks are not trimmed
        {"\xe2\x80\x83Wide\xc2\xa0", "Wide"},  // em space and no-break space (Zs)
        {"\t Tab \t", "Tab"},
        // A family emoji with joiners and a flag count once each.
        {std::string(31, 'a') +
             "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
             "bc",
         std::string(31, 'a') +
             "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
        // A full stop with a combining accent is one character and stays.
        {"A.\xcc\x81", "A.\xcc\x81"},
        // No second trim: the 32nd character is a space.
        {std::string(31, 'a') + " b", std::string(31, 'a') + " "},
        // Removed characters do not count towards the 32.
        {std::string(10, '.') + std::string(32, 'z') + "!", std::string(32, 'z')},
        {"a  b ", "a  b"},
        {"a" + std::string(100, ' ') + "b", "a" + std::string(31, ' ')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceIdentity::sanitizeName(c.name, "Fallback"), c.expected) << c.name;
}

TEST(DeviceIdentity, SanitizeHugeNameIsCheap) {
    std::string huge(8 << 20, 'n');
    EXPECT_EQ(DeviceIdentity::sanitizeName(huge, "D"), std::string(32, 'n'));
}

TEST(DeviceIdentity, ParseErrors) {
    struct Case {
        NetworkPacket packet;
        std::string error;
    } cases[] = {
        {NetworkPacket(PacketType::pair, baseBody()), "not an identity packet: kdeconnect.pair"},
        {identityPacket({}), "missing deviceId"},
        {identityPacket({{"deviceId", JSONValue(12345)}}), "missing deviceId"},
        {identityPacket({{"deviceId", JSONValue(nullptr)}}), "missing deviceId"},
        {identityPacket({{"deviceId", JSONValue(std::string(20, 'a'))}}), "invalid deviceId"},
    };
    for (const auto& c : cases) {
        try {
            DeviceIdentity::fromPacket(c.packet);
            ADD_FAILURE() << "parsed: " << c.error;
        } catch (const ProtocolError& e) {
            EXPECT_EQ(e.description(), c.error);
        }
    }
}

TEST(DeviceIdentity, ParseDefaultsForMalformedMembers) {
    auto body = baseBody();
    body["deviceName"] = JSONValue(42);
    body["deviceType"] = JSONValue("PHONE");
    body["protocolVersion"] = JSONValue("8");
    body["incomingCapabilities"] = JSONValue("kdeconnect.ping");
    body["outgoingCapabilities"] =
        JSONValue::array({"kdeconnect.ping", 3, "kdeconnect.ping", nullptr, "kdeconnect.battery"});
    auto id = DeviceIdentity::fromPacket(identityPacket(body));
    EXPECT_EQ(id.deviceName, "Device");
    EXPECT_EQ(id.deviceType, DeviceType::desktop);
    EXPECT_EQ(id.protocolVersion, 0);
    EXPECT_TRUE(id.incomingCapabilities.empty());
    EXPECT_EQ(id.outgoingCapabilities, (PacketTypeSet{"kdeconnect.battery", "kdeconnect.ping"}));
    EXPECT_FALSE(id.tcpPort);
    EXPECT_EQ(id.features, PhoneFeatures::all());
}

// A peer's capability lists are cut at the cap: the first distinct entries
// in the order sent are kept, repeats do not use up places.
TEST(DeviceIdentity, ParseKeepsTheFirstThousandDistinctCapabilities) {
    auto name = [](char prefix, size_t i) {
        return std::string(1, prefix).append(std::to_string(i));
    };
    JSONArray flood;
    for (size_t i = 0; i < 10000; ++i) {
        flood.emplace_back(name('t', i));
        flood.emplace_back(name('t', i));
    }
    JSONArray exact;
    for (size_t i = 0; i < DeviceIdentity::maxCapabilities; ++i) exact.emplace_back(name('e', i));
    auto body = baseBody();
    body["incomingCapabilities"] = JSONValue(flood);
    body["outgoingCapabilities"] = JSONValue(exact);
    auto id = DeviceIdentity::fromPacket(identityPacket(body));
    ASSERT_EQ(id.incomingCapabilities.size(), DeviceIdentity::maxCapabilities);
    EXPECT_TRUE(id.incomingCapabilities.count("t0"));
    EXPECT_TRUE(id.incomingCapabilities.count("t999"));
    EXPECT_FALSE(id.incomingCapabilities.count("t1000"));
    EXPECT_EQ(id.outgoingCapabilities.size(), DeviceIdentity::maxCapabilities);
}

TEST(DeviceIdentity, ParseReadsTypeVersionNameAndFeatures) {
    auto body = baseBody();
    body["deviceName"] = JSONValue("  Pixel (7)  ");
    body["deviceType"] = JSONValue("phone");
    body["protocolVersion"] = JSONValue(7.0);
    body["features"] = JSONValue::array({"media", "bogus", 1});
    auto id = DeviceIdentity::fromPacket(identityPacket(body));
    EXPECT_EQ(id.deviceName, "Pixel 7");
    EXPECT_EQ(id.deviceType, DeviceType::phone);
    EXPECT_EQ(id.protocolVersion, 7);
    EXPECT_EQ(id.features, PhoneFeatures::of({PhoneFeature::media}));
}

TEST(DeviceIdentity, ParseTcpPort) {
    struct Case {
        JSONValue port;
        std::optional<uint16_t> expected;
    } cases[] = {
        {JSONValue(1716.0), 1716},
        {JSONValue(70000), std::nullopt},
        {JSONValue(-1), std::nullopt},
        {JSONValue("1716"), std::nullopt},
        {JSONValue(0), 0},
        {JSONValue(65535), 65535},
        {JSONValue(1716.5), std::nullopt},
    };
    for (const auto& c : cases) {
        auto body = baseBody();
        body["tcpPort"] = c.port;
        EXPECT_EQ(DeviceIdentity::fromPacket(identityPacket(body)).tcpPort, c.expected)
            << *c.port.encoded();
    }
}

TEST(DeviceIdentity, ToPacketAndAnnouncement) {
    auto id = sample();
    auto packet = id.toPacket();
    EXPECT_EQ(packet.type, "kdeconnect.identity");
    EXPECT_FALSE(packet.payloadSize);
    EXPECT_FALSE(packet.payloadTransferInfo);
    EXPECT_EQ(*packet.member("incomingCapabilities"),
              JSONValue::array({"kdeconnect.battery", "kdeconnect.ping"}));
    EXPECT_FALSE(packet.member("tcpPort"));
    EXPECT_FALSE(packet.member("features"));
    EXPECT_EQ(packet.readString("deviceType"), "laptop");
    EXPECT_EQ(packet.readInt("protocolVersion"), 8);

    id.tcpPort = 1716;
    id.features = PhoneFeatures::of({PhoneFeature::media});
    packet = id.toPacket();
    EXPECT_EQ(packet.readInt("tcpPort"), 1716);
    EXPECT_EQ(*packet.member("features"), JSONValue::array({"media"}));

    auto announced = id.announcement();
    EXPECT_EQ(*announced.member("incomingCapabilities"), JSONValue(JSONArray{}));
    EXPECT_EQ(*announced.member("outgoingCapabilities"), JSONValue(JSONArray{}));
    EXPECT_EQ(announced.readInt("tcpPort"), 1716);
    EXPECT_FALSE(announced.member("features"));
    EXPECT_EQ(announced.readString("deviceName"), "Kitchen Laptop");
}

TEST(DeviceIdentity, RoundTripsThroughTheWire) {
    auto id = sample();
    id.tcpPort = 1739;
    id.features = PhoneFeatures::of({PhoneFeature::files, PhoneFeature::clipboard});
    auto parsed = DeviceIdentity::fromPacket(NetworkPacket::parse(id.toPacket().serialize()));
    EXPECT_EQ(parsed, id);
    id.features = PhoneFeatures::of({});
    EXPECT_EQ(DeviceIdentity::fromPacket(id.toPacket()), id);  // an empty reported set stays
}

}  // namespace
}  // namespace device_identity_tests
}  // namespace pontil
