#include <gtest/gtest.h>

#include "Pontil/platform/fake/FakeSystemInput.h"
#include "PontilKit/link/Device.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/PeerTestSupport.h"

namespace pontil {
namespace {

using test::AppHarness;
using test::Peer;

const std::string kLow = "00000000000000000000000000000001";
const std::string kHigh = "fffffffffffffffffffffffffffffff1";

// Notes every device a packet came from and the packets and feature
// changes it saw; stands in the router where the find plugin sits.
class DeviceSpy : public FindPlugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{"kdeconnect.ping", "pontil.features"};
        return types;
    }
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override {
        std::lock_guard guard(lock);
        packets.push_back(packet.type);
        if (std::find(devices.begin(), devices.end(), from) == devices.end())
            devices.push_back(from);
    }
    void onFeaturesChanged(const std::shared_ptr<Device>&) override {
        std::lock_guard guard(lock);
        ++featureChanges;
    }
    template <class T>
    T read(T DeviceSpy::*member) {
        std::lock_guard guard(lock);
        return this->*member;
    }

    std::mutex lock;
    std::vector<std::string> packets;
    std::vector<std::shared_ptr<Device>> devices;
    int featureChanges = 0;
};

// Hands the keyboard and mouse to `id` with a push at the right edge of the
// recording desktop, as a crossing would.
void crossTo(InputCapture& capture, FakeSystemInput& desktop, const std::string& id) {
    capture.edges = [id] { return InputCapture::Edges{{id, ScreenEdge::right}}; };
    capture.send = [](const std::string&, const RemoteInput&) { return true; };
    ASSERT_TRUE(capture.start());
    desktop.play({SystemInput::Event::Kind::motion, {1919, 500}, 5, 0, 0});
    ASSERT_EQ(capture.remoteId(), id);
}

class Hotspot : public PhoneHotspot {
  public:
    using PhoneHotspot::PhoneHotspot;
    int cancels = 0;
    void cancel() override { ++cancels; }
};

// An application and one peer that trust each other, so links start paired.
class AppAndPeer {
  public:
    void start(const std::string& appId, const std::string& peerId, DeviceType peerType,
               bool paired = true) {
        app.defaults->set("deviceId", JSONValue(appId));
        app.env.customize = [this](AppComponents& c) {
            c.find = spy;
            c.hotspot = hotspot = std::make_shared<Hotspot>(c.hotspot->defaults);
        };
        app.env.input = desktop;
        peer = std::make_unique<Peer>(peerId, peerType);
        if (paired)
            DefaultsTrustStore(app.defaults).trust(peerId, peer->certificate->certificateDER());
        app.makeStarted();
        auto der = test::readFile(app.env.paths->applicationSupport() / "device.crt");
        if (paired) peer->trust->trust(appId, std::vector<uint8_t>(der.begin(), der.end()));
    }
    AppModel& model() { return *app.model; }
    DeviceIdentity appIdentity() { return model().link()->ownIdentity(); }
    size_t logged(const std::string& prefix) {
        size_t n = 0;
        for (const auto& line : app.log->lines()) n += line.message.rfind(prefix, 0) == 0;
        return n;
    }

    std::shared_ptr<DeviceSpy> spy = std::make_shared<DeviceSpy>();
    std::shared_ptr<FakeSystemInput> desktop = std::make_shared<FakeSystemInput>();
    std::shared_ptr<Hotspot> hotspot;
    std::unique_ptr<Peer> peer;
    AppHarness app;
};

// Each side opens a link at about the same time. Whatever arrives first,
// the link opened by the larger id stays and the other closes with the race
// reason, so both sides keep the same connection.
TEST(DeviceRegistry, ARaceKeepsTheLinkOpenedByTheLargerId) {
    struct Case {
        const char* name;
        std::string appId, peerId;
        bool appOpensFirst;
        const char* kept;
    };
    const Case cases[] = {
        {"ours first, we are larger", kHigh, kLow, true, "we"},
        {"theirs first, they are larger", kLow, kHigh, false, "they"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppAndPeer t;
        t.start(c.appId, c.peerId, DeviceType::laptop);
        auto peerIdentity = t.peer->lan->ownIdentity();
        if (c.appOpensFirst)
            t.model().link()->connect(peerIdentity, "127.0.0.1");
        else
            t.peer->connectTo(t.appIdentity());
        ASSERT_TRUE(t.app.runUntil([&] { return t.model().devices->size() == 1; }));
        if (c.appOpensFirst)
            t.peer->connectTo(t.appIdentity());
        else
            t.model().link()->connect(peerIdentity, "127.0.0.1");
        // The peer sees one of its two links end; the app says why.
        ASSERT_TRUE(t.app.runUntil([&] { return t.logged("Dropped a second link") == 1; }));
        ASSERT_TRUE(test::waitFor([&] { return t.peer->events->disconnects() == 1; }));
        EXPECT_EQ(t.logged("Dropped a second link to Peer " + c.peerId.substr(0, 4) + ": " +
                           std::string(AppModel::raceReason)),
                  1u);
        EXPECT_EQ(t.model().devices->size(), 1u);
        EXPECT_EQ(t.logged("Connected to"), 1u);
        EXPECT_EQ(
            t.logged("Connected to Peer " + c.peerId.substr(0, 4) + " (" + c.kept + " connected)"),
            1u);
        auto kept = t.model().components().connected->device(c.peerId);
        ASSERT_TRUE(kept);
        EXPECT_TRUE(kept->link()->isOpen());
    }
}

TEST(DeviceRegistry, AReplacedDevicesLateDisconnectCleansNothingUp) {
    AppAndPeer t;
    t.start(kHigh, kLow, DeviceType::laptop);
    t.peer->connectTo(t.appIdentity());
    ASSERT_TRUE(t.app.runUntil([&] { return t.model().devices->size() == 1; }));
    auto old = t.model().components().connected->device(kLow);

    // State that belongs to the peer and must survive its old link.
    const auto& c = t.model().components();
    c.mediaPlugin->players[kLow]["Player"] = NowPlaying{};
    crossTo(*c.inputShare->capture, *t.desktop, kLow);
    c.screen->deviceId = kLow;
    c.screen->phase = ScreenPhase::live;
    c.relay->routes["phone"] = kLow;

    // A connect asked while the peer's first one is still being set up joins
    // it instead of opening a second link, so the second connect waits for
    // the first to be done on the peer's side, and is asked again should it
    // still have met the first one's last moments.
    ASSERT_TRUE(test::waitFor([&] { return t.peer->devices().size() == 1; }));
    auto replaced = [&] {
        auto now = c.connected->device(kLow);
        return now && now != old && !old->link()->isOpen();
    };
    for (int attempt = 0; attempt < 5 && !replaced(); ++attempt) {
        t.peer->connectTo(t.appIdentity());
        t.app.runUntil(replaced, std::chrono::seconds(15));
    }
    ASSERT_TRUE(replaced());
    EXPECT_EQ(old->link()->closeReason(), std::string(AppModel::replacedReason));
    ASSERT_TRUE(test::waitFor([&] { return t.peer->events->disconnects() >= 1; }));
    t.app.queue->runPending();
    EXPECT_EQ(c.mediaPlugin->players.count(kLow), 1u);
    EXPECT_EQ(c.inputShare->capture->remoteId(), kLow);
    EXPECT_EQ(*c.screen->phase, ScreenPhase::live);
    EXPECT_EQ(c.relay->routes.count("phone"), 1u);
    EXPECT_EQ(t.logged("Disconnected from"), 0u);
    EXPECT_EQ(t.model().devices->size(), 1u);

    // The current link's end does clean up, once.
    c.connected->device(kLow)->link()->close("test is done");
    ASSERT_TRUE(t.app.runUntil([&] { return t.logged("Disconnected from") == 1; }));
    EXPECT_EQ(t.logged("Disconnected from Peer 0000: test is done"), 1u);
    EXPECT_EQ(c.mediaPlugin->players.count(kLow), 0u);
    EXPECT_EQ(c.inputShare->capture->remoteId(), std::nullopt);
    EXPECT_FALSE(t.desktop->grabbed);
    EXPECT_EQ(*c.screen->phase, ScreenPhase::ended);
    EXPECT_EQ(c.relay->routes.count("phone"), 0u);
    EXPECT_TRUE(t.model().devices->empty());
}

TEST(DeviceRegistry, OnlyAPairedPhoneResetsTheNearbyAndHotspotState) {
    struct Case {
        const char* name;
        DeviceType type;
        bool paired;
        bool resets;
    };
    const Case cases[] = {
        {"paired phone", DeviceType::phone, true, true},
        {"paired tablet", DeviceType::tablet, true, true},
        {"paired computer", DeviceType::laptop, true, false},
        {"unpaired phone", DeviceType::phone, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppAndPeer t;
        t.start(kHigh, kLow, c.type, c.paired);
        t.model().phoneNearby = true;
        t.model().hotspotStatus = std::string("Joining Net\u2026");
        t.peer->connectTo(t.appIdentity());
        ASSERT_TRUE(t.app.runUntil([&] { return t.model().devices->size() == 1; }));
        EXPECT_EQ(t.model().devices->front().isPaired, c.paired);
        EXPECT_EQ(*t.model().phoneNearby, !c.resets);
        EXPECT_EQ(t.model().hotspotStatus->has_value(), !c.resets);
        EXPECT_EQ(t.hotspot->cancels, c.resets ? 1 : 0);
    }
}

TEST(DeviceRegistry, AFeaturesPacketReachesOnlyOnFeaturesChanged) {
    AppAndPeer t;
    t.start(kHigh, kLow, DeviceType::phone);
    t.peer->connectTo(t.appIdentity());
    ASSERT_TRUE(t.app.runUntil([&] { return t.model().devices->size() == 1; }));
    ASSERT_TRUE(test::waitFor([&] { return !t.peer->devices().empty(); }));
    auto device = t.peer->devices().front();
    ASSERT_TRUE(device->send(PhoneFeatures::of({PhoneFeature::clipboard}).toPacket()));
    ASSERT_TRUE(device->send(NetworkPacket("kdeconnect.ping")));
    ASSERT_TRUE(t.app.runUntil([&] { return !t.spy->read(&DeviceSpy::packets).empty(); }));
    EXPECT_EQ(t.spy->read(&DeviceSpy::packets), std::vector<std::string>{"kdeconnect.ping"});
    EXPECT_EQ(t.spy->read(&DeviceSpy::featureChanges), 1);
}

}  // namespace
}  // namespace pontil
