#include <gtest/gtest.h>

#include "PontilKit/link/Device.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/PeerTestSupport.h"

namespace pontil {
namespace {

using Kind = PhoneHotspot::Status::Kind;
using namespace std::chrono_literals;

class HotspotSpy : public PhoneHotspot {
  public:
    using PhoneHotspot::PhoneHotspot;
    void join(const std::string& id, std::function<void(std::optional<Status>)> report) override {
        joined.push_back(id);
        onStatus = std::move(report);
    }
    bool learn(const std::string& id, const std::string& host) override {
        std::lock_guard guard(spyLock);
        learned.emplace_back(id, host);
        return learns;
    }
    std::vector<std::pair<std::string, std::string>> learnedSoFar() {
        std::lock_guard guard(spyLock);
        return learned;
    }
    std::vector<std::string> joined;
    std::function<void(std::optional<Status>)> onStatus;
    std::atomic<bool> learns{true};
    std::mutex spyLock;
    std::vector<std::pair<std::string, std::string>> learned;
};

class NearbySpy : public NearbyFinder {
  public:
    using NearbyFinder::NearbyFinder;
    void search(Nearby::Want want) override { searches.push_back(want); }
    void askForLocation() override { ++locationAsks; }
    std::vector<Nearby::Want> searches;
    int locationAsks = 0;
};

class HotspotFixture {
  public:
    HotspotFixture() {
        app.env.customize = [this](AppComponents& c) {
            c.hotspot = hotspot = std::make_shared<HotspotSpy>(c.hotspot->defaults);
            c.nearby = nearby = std::make_shared<NearbySpy>(c.nearby->ownId);
        };
    }
    void trust(const std::string& id) {
        DefaultsTrustStore(app.defaults).trust(id, std::vector<uint8_t>{1});
    }
    void knowHotspots(JSONObject known) { app.defaults->set("phoneHotspots", std::move(known)); }

    test::AppHarness app;
    std::shared_ptr<HotspotSpy> hotspot;
    std::shared_ptr<NearbySpy> nearby;
};

const std::string kFirst = "11111111111111111111111111111111";
const std::string kSecond = "22222222222222222222222222222222";

TEST(HotspotStateJoin, JoinsTheFirstCandidateWithAKnownNetwork) {
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        std::optional<JSONValue> known;
        std::optional<std::string> joined;
        std::optional<std::string> network;
    } cases[] = {
        {"selected phone without a network, the other trusted one has one", kFirst,
         JSONObject{{kSecond, "Second's Wi-Fi"}}, kSecond, "Second's Wi-Fi"},
        {"the selected phone comes first", kSecond,
         JSONObject{{kFirst, "First"}, {kSecond, "Second"}}, kSecond, "Second"},
        {"a selected phone that is not trusted still counts", "9999", JSONObject{{"9999", "Old"}},
         "9999", "Old"},
        {"no known networks", kFirst, std::nullopt, std::nullopt, std::nullopt},
        {"not a table", std::nullopt, JSONValue("First"), std::nullopt, std::nullopt},
        {"a name that is not text spoils the table", std::nullopt,
         JSONObject{{kFirst, "First"}, {kSecond, int64_t(2)}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HotspotFixture f;
        f.trust(kFirst);
        f.trust(kSecond);
        if (c.selected) f.app.defaults->set("selectedPhone", JSONValue(*c.selected));
        if (c.known) f.app.defaults->set("phoneHotspots", *c.known);
        auto& model = f.app.make();
        EXPECT_EQ(model.phoneHotspotName(), c.network);
        model.joinPhoneHotspot();
        EXPECT_EQ(f.nearby->searches, std::vector<Nearby::Want>{Nearby::Want::hotspot});
        if (c.joined) {
            EXPECT_EQ(f.hotspot->joined, std::vector<std::string>{*c.joined});
            EXPECT_EQ(*model.hotspotStatus, "Turning on your phone's hotspot\u2026");
        } else {
            EXPECT_TRUE(f.hotspot->joined.empty());
            EXPECT_EQ(*model.hotspotStatus,
                      "Turn on your phone's hotspot and choose it from the Wi-Fi menu once.");
        }
    }
}

TEST(HotspotStateJoin, TheJoinsSearchCountsAsTheLastNearbySearch) {
    // With a trusted phone out of reach the tick searches at once, unless a
    // join searched less than 45 seconds before.
    for (bool joinFirst : {false, true}) {
        SCOPED_TRACE(joinFirst ? "after a join" : "without a join");
        HotspotFixture f;
        f.trust(kFirst);
        auto& model = f.app.makeStarted();
        if (joinFirst) model.joinPhoneHotspot();
        f.app.queue->advance(5s);
        f.app.queue->runPending();
        auto expected = joinFirst ? std::vector<Nearby::Want>{Nearby::Want::hotspot}
                                  : std::vector<Nearby::Want>{Nearby::Want::connect};
        EXPECT_EQ(f.nearby->searches, expected);
    }
}

TEST(HotspotStateStatus, EachReportOfTheJoinBecomesTheCardsLine) {
    struct Case {
        std::optional<PhoneHotspot::Status> status;
        const char* shown;
    } cases[] = {
        {PhoneHotspot::Status{Kind::waiting, "Pixel Net"},
         "Tap the notification on your phone to turn on Pixel Net."},
        {PhoneHotspot::Status{Kind::joining, "Pixel Net"}, "Joining Pixel Net\u2026"},
        {PhoneHotspot::Status{Kind::failed,
                              "Couldn't join Pixel Net. Pick it once in the Wi-Fi menu."},
         "Couldn't join Pixel Net. Pick it once in the Wi-Fi menu."},
        {std::nullopt, "Connecting\u2026"},
    };
    HotspotFixture f;
    f.trust(kFirst);
    f.knowHotspots({{kFirst, "Pixel Net"}});
    auto& model = f.app.make();
    model.joinPhoneHotspot();
    ASSERT_TRUE(f.hotspot->onStatus);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Reports come from the hotspot's own thread.
        std::thread([&] { f.hotspot->onStatus(c.status); }).join();
        EXPECT_EQ(*model.hotspotStatus, "Turning on your phone's hotspot\u2026");
        f.app.queue->runPending();
        f.app.queue->runPending();
        EXPECT_EQ(*model.hotspotStatus, c.shown);
        model.hotspotStatus = std::string("Turning on your phone's hotspot\u2026");
    }
}

// A real kit peer posing as a paired phone connects over loopback: the
// model learns its hotspot from the link's address, and asks for what the
// next connection needs when the network's name could not be read.
TEST(HotspotStateLearn, APairedPhoneConnectingTeachesItsHotspot) {
    const std::string appId = "fffffffffffffffffffffffffffffff1";
    const std::string phoneId = "00000000000000000000000000000001";
    for (bool learns : {true, false}) {
        SCOPED_TRACE(learns ? "name read" : "name unreadable");
        HotspotFixture f;
        f.app.defaults->set("deviceId", JSONValue(appId));
        test::Peer peer(phoneId, DeviceType::phone);
        DefaultsTrustStore(f.app.defaults).trust(phoneId, peer.certificate->certificateDER());
        auto& model = f.app.makeStarted();
        f.hotspot->learns = learns;
        auto der = test::readFile(f.app.env.paths->applicationSupport() / "device.crt");
        peer.trust->trust(appId, std::vector<uint8_t>(der.begin(), der.end()));
        peer.connectTo(model.link()->ownIdentity());
        ASSERT_TRUE(f.app.runUntil([&] { return !f.hotspot->learnedSoFar().empty(); }));
        auto learned = f.hotspot->learnedSoFar();
        ASSERT_EQ(learned.size(), 1u);
        EXPECT_EQ(learned[0].first, phoneId);
        EXPECT_NE(learned[0].second.find("127.0.0.1"), std::string::npos) << learned[0].second;
        if (!learns) {
            ASSERT_TRUE(f.app.runUntil([&] { return f.nearby->locationAsks == 1; }));
        }
        f.app.runUntil([] { return true; }, 1s);
        EXPECT_EQ(f.nearby->locationAsks, learns ? 0 : 1);
    }
}

}  // namespace
}  // namespace pontil
