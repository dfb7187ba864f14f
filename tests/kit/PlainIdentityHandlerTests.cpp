#include <gtest/gtest.h>

#include "PontilKit/link/PlainIdentityHandler.h"

namespace pontil {
namespace plain_identity_handler_tests {
namespace {

using Kind = PlainIdentityHandler::Outcome::Kind;
const std::string kOwn = "0123456789abcdef0123456789abcdef";
const std::string kPeer = "fedcba9876543210fedcba9876543210";

std::string identityLine(const std::string& id) {
    DeviceIdentity identity;
    identity.deviceId = id;
    identity.deviceName = "Peer";
    identity.protocolVersion = 8;
    identity.tcpPort = 1716;
    return identity.toPacket().serialize();
}

PlainIdentityHandler handler() {
    return PlainIdentityHandler([] { return kOwn; });
}

TEST(PlainIdentityHandler, ReadsTheIdentityAcrossReads) {
    auto h = handler();
    std::string line = identityLine(kPeer);
    EXPECT_EQ(h.channelRead(line.substr(0, 10)).kind, Kind::waiting);
    auto outcome = h.channelRead(line.substr(10) + "bytes after the line feed");
    ASSERT_EQ(outcome.kind, Kind::identified);
    EXPECT_EQ(outcome.identity->deviceId, kPeer);
    EXPECT_EQ(outcome.identity->tcpPort, 1716);
}

TEST(PlainIdentityHandler, ClosesOnBadOrOwnIdentity) {
    struct Case {
        std::string bytes;
        std::string error;
    } cases[] = {
        {identityLine(kOwn), "connected to ourselves"},
        {"not json\n", "invalid JSON"},
        {"[1]\n", "packet is not an object"},
        {R"({"type":"kdeconnect.ping","body":{}})"
         "\n",
         "not an identity packet: kdeconnect.ping"},
        {R"({"type":"kdeconnect.identity","body":{"deviceId":"short"}})"
         "\n",
         "invalid deviceId"},
    };
    for (const auto& c : cases) {
        auto h = handler();
        auto outcome = h.channelRead(c.bytes);
        EXPECT_EQ(outcome.kind, Kind::closed) << c.bytes;
        EXPECT_EQ(outcome.error, c.error);
    }
}

TEST(PlainIdentityHandler, WaitsForAtMost64KiBWithoutALineFeed) {
    auto h = handler();
    EXPECT_EQ(h.channelRead(std::string(65535, ' ')).kind, Kind::waiting);
    EXPECT_EQ(h.channelRead(" ").kind, Kind::waiting);  // 65,536 bytes
    // The line can still come, leading white space and all.
    auto outcome = h.channelRead(identityLine(kPeer));
    EXPECT_EQ(outcome.kind, Kind::identified);

    auto over = handler();
    EXPECT_EQ(over.channelRead(std::string(65536, ' ')).kind, Kind::waiting);
    EXPECT_EQ(over.channelRead(" ").kind, Kind::closed);
}

}  // namespace
}  // namespace plain_identity_handler_tests
}  // namespace pontil
