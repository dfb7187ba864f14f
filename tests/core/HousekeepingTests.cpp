#include <gtest/gtest.h>

#include "PontilKit/link/Device.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/PeerTestSupport.h"

namespace pontil {
namespace {

using test::AppHarness;
using Broadcast = LanLink::BroadcastResult;
using namespace std::chrono_literals;

class SearchSpy : public NearbyFinder {
  public:
    using NearbyFinder::NearbyFinder;
    std::vector<std::chrono::steady_clock::duration> searches;
    std::function<std::chrono::steady_clock::duration()> now;
    void search(Nearby::Want) override { searches.push_back(now()); }
};

TEST(Housekeeping, ABlockedNetworkIsFlaggedAndLoggedOncePerChange) {
    AppHarness app;
    // The first result is the start's own broadcast, then one per tick.
    app.scriptBroadcasts({Broadcast::blocked, Broadcast::blocked, Broadcast::failed,
                          Broadcast::blocked, Broadcast::blocked, Broadcast::sent});
    auto& model = app.makeStarted();
    const bool expected[] = {true, true, false, true, true, false};
    // In this desktop's words, not the original platform's.
    const std::string blocked =
        "The system blocked the identity broadcast; a firewall may keep Pontil off the local "
        "network";
    auto errors = [&] { return app.log->count(blocked); };
    const size_t logged[] = {1, 1, 1, 2, 2, 2};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) app.queue->advance(5s);
        EXPECT_EQ(*model.localNetworkBlocked, expected[i]);
        EXPECT_EQ(errors(), logged[i]);
    }
    for (const auto& line : app.log->lines())
        if (line.message == blocked) {
            EXPECT_EQ(line.level, LogLevel::error);
        }
}

class NearbyHarness {
  public:
    explicit NearbyHarness(std::vector<std::string> trusted) {
        for (const auto& id : trusted)
            DefaultsTrustStore(app.defaults).trust(id, std::vector<uint8_t>{1, 2, 3});
        app.env.housekeepingInterval = 1s;
        app.env.customize = [this](AppComponents& c) {
            spy = std::make_shared<SearchSpy>(c.nearby->ownId);
            spy->now = [q = app.queue] { return q->now(); };
            c.nearby = spy;
        };
        app.makeStarted();
    }
    AppHarness app;
    std::shared_ptr<SearchSpy> spy;
};

// With a tick every second the spacing shows to the second: 45 seconds
// after a search is not yet more than 45, 46 is.
TEST(Housekeeping, ANearbySearchWaitsMoreThanFortyFiveSeconds) {
    NearbyHarness h({"a trusted computer"});
    EXPECT_TRUE(h.spy->searches.empty());  // the start's broadcast searches nothing
    h.app.queue->advance(1s);
    ASSERT_EQ(h.spy->searches.size(), 1u);
    EXPECT_EQ(h.spy->searches[0], std::chrono::steady_clock::duration(1s));
    h.app.queue->advance(45s);
    EXPECT_EQ(h.spy->searches.size(), 1u);
    h.app.queue->advance(1s);
    ASSERT_EQ(h.spy->searches.size(), 2u);
    EXPECT_EQ(h.spy->searches[1], std::chrono::steady_clock::duration(47s));
}

TEST(Housekeeping, NoTrustedDeviceNeverSearches) {
    NearbyHarness h({});
    h.app.queue->advance(200s);
    EXPECT_TRUE(h.spy->searches.empty());
}

// The application, trusting some computer, and a real peer on loopback that
// connects to it; mutual trust when paired, so the link starts paired.
// Searches are noted on the virtual clock.
class PeerHarness {
  public:
    // With `virtualWallClock` the devices' clocks follow the virtual clock
    // too (pairing time-outs, and heartbeat silences: a big step closes the
    // link); else they read the real time.
    PeerHarness(DeviceType type, bool paired, bool virtualWallClock = false)
        : peer("0123456789abcdef0123456789abcdef", type) {
        DefaultsTrustStore(app.defaults).trust("some computer", std::vector<uint8_t>{1, 2, 3});
        if (paired)
            DefaultsTrustStore(app.defaults).trust(peer.id, peer.certificate->certificateDER());
        app.env.housekeepingInterval = 1s;
        if (virtualWallClock)
            app.env.wallClock = [q = app.queue.get(), base = nowSeconds()] {
                return base + std::chrono::duration_cast<std::chrono::seconds>(q->now());
            };
        app.env.customize = [this](AppComponents& c) {
            spy = std::make_shared<SearchSpy>(c.nearby->ownId);
            spy->now = [q = app.queue] { return q->now(); };
            c.nearby = spy;
        };
        app.makeStarted();
        auto der = test::readFile(app.env.paths->applicationSupport() / "device.crt");
        if (paired)
            peer.trust->trust(app.model->identity().deviceId,
                              std::vector<uint8_t>(der.begin(), der.end()));
        peer.connectTo(app.model->link()->ownIdentity());
        EXPECT_TRUE(app.runUntil([&] { return app.model->devices->size() == 1; }));
    }
    std::shared_ptr<Device> device() {
        auto all = app.model->components().connected->all();
        return all.empty() ? nullptr : all.front();
    }

    test::Peer peer;
    AppHarness app;
    std::shared_ptr<SearchSpy> spy;
};

// Only a paired phone or tablet on the link holds the search back; once it
// leaves, the next tick searches.
TEST(Housekeeping, AConnectedPairedPhoneHoldsTheSearchBack) {
    struct Case {
        const char* name;
        DeviceType type;
        bool paired;
        bool searches;
    };
    const Case cases[] = {
        {"paired phone", DeviceType::phone, true, false},
        {"paired tablet", DeviceType::tablet, true, false},
        {"paired computer", DeviceType::laptop, true, true},
        {"unpaired phone", DeviceType::phone, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerHarness h(c.type, c.paired);
        ASSERT_EQ(h.app.model->devices->size(), 1u);
        h.app.queue->advance(1s);
        EXPECT_EQ(h.spy->searches.size(), c.searches ? 1u : 0u);
        if (c.searches) continue;
        auto phone = h.device();
        ASSERT_TRUE(phone);
        h.app.queue->advance(60s);
        EXPECT_TRUE(h.spy->searches.empty());
        phone->link()->close("the phone left");
        ASSERT_TRUE(h.app.runUntil([&] { return h.app.model->devices->empty(); }));
        h.app.queue->advance(1s);
        EXPECT_EQ(h.spy->searches.size(), 1u);
    }
}

// A pairing request of ours that nobody answers ends at the first tick more
// than the kit's time-out after it.
TEST(Housekeeping, DeviceTicksEndAnUnansweredPairingRequest) {
    PeerHarness h(DeviceType::phone, false, true);
    auto device = h.device();
    ASSERT_TRUE(device);
    device->requestPair();
    ASSERT_EQ(device->pairState(), PairState::requested);
    h.app.queue->advance(Device::pairingTimeout - 1s);
    EXPECT_EQ(device->pairState(), PairState::requested);
    h.app.queue->advance(2s);
    EXPECT_EQ(device->pairState(), PairState::notPaired);
}

}  // namespace
}  // namespace pontil
