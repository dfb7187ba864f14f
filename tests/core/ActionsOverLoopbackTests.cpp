// The user's actions reaching a real kit peer that poses as a phone over
// loopback: what arrives is what the phone's side of the link reads.
#include <gtest/gtest.h>

#include "PontilKit/messages/Call.h"
#include "PontilKit/messages/PhoneLocation.h"
#include "PontilKit/messages/Share.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/PeerTestSupport.h"

namespace pontil {
namespace {

class PhoneOverLoopback {
  public:
    explicit PhoneOverLoopback(bool paired)
        : peer("0123456789abcdef0123456789abcdef", DeviceType::phone) {
        if (paired)
            DefaultsTrustStore(app.defaults).trust(peer.id, peer.certificate->certificateDER());
        app.makeStarted();
        auto der = test::readFile(app.env.paths->applicationSupport() / "device.crt");
        if (paired)
            peer.trust->trust(app.model->identity().deviceId,
                              std::vector<uint8_t>(der.begin(), der.end()));
        peer.connectTo(app.model->link()->ownIdentity());
        EXPECT_TRUE(app.runUntil([&] { return app.model->devices->size() == 1; }));
    }
    AppModel& model() { return *app.model; }
    // Waits until the peer took in `count` packets of the type.
    std::vector<NetworkPacket> arrived(std::string_view type, size_t count) {
        std::vector<NetworkPacket> found;
        test::waitFor([&] {
            found.clear();
            for (const auto& packet : peer.events->received())
                if (packet.type == type) found.push_back(packet);
            return found.size() >= count;
        });
        return found;
    }

    test::Peer peer;
    test::AppHarness app;
};

TEST(UserActionsOverLoopback, TextLinkAndRingArriveAsPackets) {
    PhoneOverLoopback t(true);
    t.model().sendText("  https://example.com/page  ", t.peer.id);
    t.model().sendText("hello there", t.peer.id);
    auto shares = t.arrived(PacketType::shareRequest, 2);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].readString(Share::urlKey), "https://example.com/page");
    EXPECT_EQ(shares[1].readString(Share::textKey), "hello there");
    ASSERT_EQ(t.model().recent->size(), 2u);
    EXPECT_EQ(t.model().recent->at(0).title, "\u201chello there\u201d");
    EXPECT_EQ(t.model().recent->at(1).title, "example.com");

    t.model().ring(t.peer.id);
    EXPECT_EQ(t.arrived(PacketType::findMyPhone, 1).size(), 1u);
    EXPECT_EQ(t.arrived(PhoneLocation::request().type, 1).size(), 1u);
    EXPECT_EQ(*t.model().finding, t.peer.id);
}

TEST(UserActionsOverLoopback, RefusedSendRecordsNothing) {
    PhoneOverLoopback t(false);
    t.model().sendText("hello there", t.peer.id);
    t.app.queue->runPending();
    EXPECT_TRUE(t.model().recent->empty());
}

TEST(CallHandlingOverLoopback, DialArrivesAsACallRequest) {
    PhoneOverLoopback t(true);
    t.model().dial("  5550100 ", std::nullopt, t.peer.id);
    auto requests = t.arrived(PacketType::callRequest, 1);
    ASSERT_EQ(requests.size(), 1u);
    auto request = Call::request(requests[0]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->action, Call::Action::dial);
    EXPECT_EQ(request->number, "5550100");
    ASSERT_TRUE(*t.model().call);
    EXPECT_EQ((*t.model().call)->phase.kind, ActiveCall::Phase::Kind::dialing);
}

}  // namespace
}  // namespace pontil
