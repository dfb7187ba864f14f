// The device services inside the application model against a real kit peer
// posing as a paired phone over loopback: what the model asks of a phone
// that connects, and what it shows of the phone's reports.
#include <gtest/gtest.h>

#include "Pontil/core/AppIntents.h"
#include "Pontil/platform/fake/RecordingNotifications.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/messages/BatteryStatus.h"
#include "PontilKit/messages/ConnectivityReport.h"
#include "PontilKit/messages/PhoneLocation.h"
#include "PontilKit/messages/PhoneNotification.h"
#include "PontilKit/messages/Share.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/PeerTestSupport.h"

namespace pontil {
namespace {

// A phone whose trust is seeded in both stores, connected to a started model.
class PairedPhone {
  public:
    PairedPhone() : peer("5e7a1c0d9b8f4e3a2c1d0e9f8a7b6c5d", DeviceType::phone) {
        test::startPairedWith(app, {&peer});
    }
    AppModel& model() { return *app.model; }
    std::shared_ptr<Device> toModel() {
        auto all = peer.devices();
        return all.empty() ? nullptr : all.front();
    }
    size_t receivedOf(std::string_view type) const {
        size_t n = 0;
        for (const auto& packet : peer.events->received()) n += packet.type == type;
        return n;
    }

    test::Peer peer;
    test::AppHarness app;
};

TEST(DeviceServicesOverLoopback, AConnectingPhoneIsAskedForBatteryAndSignalButNotItsPosition) {
    PairedPhone t;
    // A share sent afterwards arrives after whatever connecting sent.
    t.model().sendText("marker", t.peer.id);
    ASSERT_TRUE(test::waitFor([&] { return t.receivedOf(PacketType::shareRequest) == 1; }));
    EXPECT_EQ(t.receivedOf(PacketType::batteryRequest), 1u);
    EXPECT_EQ(t.receivedOf(PacketType::connectivityReportRequest), 1u);
    EXPECT_EQ(t.receivedOf(PacketType::locationRequest), 0u);
}

TEST(DeviceServicesOverLoopback, ThePhonesReportsArePublishedAndReadByTheIntents) {
    PairedPhone t;
    auto phone = t.toModel();
    ASSERT_TRUE(phone);
    ASSERT_TRUE(phone->send(BatteryStatus{12, false, true}.toPacket()));
    ASSERT_TRUE(phone->send(ConnectivityReport{{{"6", {"LTE", 1}}, {"7", {"5G", 3}}}}.toPacket()));
    ASSERT_TRUE(phone->send(PhoneLocation{52.52, 13.405, 25, 1'741'000'000'000}.toPacket()));
    auto shown = [&]() -> std::optional<DeviceState> {
        if (t.model().devices->empty()) return std::nullopt;
        return t.model().devices->front();
    };
    ASSERT_TRUE(t.app.runUntil([&] {
        auto state = shown();
        return state && state->battery && state->signal && state->location;
    }));
    EXPECT_EQ(shown()->battery, (BatteryStatus{12, false, true}));
    EXPECT_EQ(shown()->signal, (CellSignal{"5G", 3}));
    EXPECT_EQ(shown()->location, (PhoneLocation{52.52, 13.405, 25, 1'741'000'000'000}));

    AppIntents intents(AppIntents::of(t.app.model), t.app.queue, &WorkerPool::shared(),
                       t.app.folder.path() / "intents");
    auto charge = intents.battery(t.peer.id);
    ASSERT_TRUE(std::holds_alternative<int64_t>(charge));
    EXPECT_EQ(std::get<int64_t>(charge), 12);
}

// Runs every model's queue until `condition` holds.
bool runAll(std::initializer_list<test::AppHarness*> apps, const std::function<bool()>& condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
        for (auto* app : apps) app->queue->runPending();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        apps.begin()[0]->queue->waitForDue(std::chrono::milliseconds(10));
    }
}

// Computer A holds phone P; computers B and C are paired with A only.
TEST(PhoneRelayOverLoopback, ThePhoneReachesEveryComputerAndTheirAnswersReachThePhone) {
    test::AppHarness a, b, c;
    const std::string idA = "a0000000000000000000000000000001";
    const std::string idB = "b0000000000000000000000000000002";
    const std::string idC = "c0000000000000000000000000000003";
    test::Peer phone("d0000000000000000000000000000004", DeviceType::phone);
    a.defaults->set("deviceId", JSONValue(idA));
    b.defaults->set("deviceId", JSONValue(idB));
    c.defaults->set("deviceId", JSONValue(idC));
    auto centreB = std::make_shared<RecordingNotifications>();
    auto centreC = std::make_shared<RecordingNotifications>();
    b.env.notifications = centreB;
    c.env.notifications = centreC;
    DefaultsTrustStore(a.defaults).trust(phone.id, phone.certificate->certificateDER());
    auto& modelA = a.makeStarted();
    auto& modelB = b.makeStarted();
    auto& modelC = c.makeStarted();
    auto all = {&a, &b, &c};
    auto der = test::readFile(a.env.paths->applicationSupport() / "device.crt");
    phone.trust->trust(idA, std::vector<uint8_t>(der.begin(), der.end()));
    phone.connectTo(modelA.link()->ownIdentity());

    for (auto* other : {&modelB, &modelC}) {
        const auto& otherId = other == &modelB ? idB : idC;
        other->link()->connect(modelA.link()->ownIdentity(), "127.0.0.1");
        ASSERT_TRUE(runAll(all, [&] {
            return modelA.components().connected->device(otherId) &&
                   other->components().connected->device(idA);
        }));
        other->components().connected->device(idA)->requestPair();
        ASSERT_TRUE(runAll(all, [&] {
            auto onA = modelA.components().connected->device(otherId);
            return onA && onA->pairState() == PairState::requestedByPeer;
        }));
        modelA.components().connected->device(otherId)->accept();
        ASSERT_TRUE(runAll(all, [&] {
            auto onOther = other->components().connected->device(idA);
            return onOther && onOther->isPaired();
        }));
    }
    ASSERT_TRUE(runAll(all, [&] {
        auto held = modelA.components().connected->device(phone.id);
        return held && held->isPaired() && !phone.devices().empty();
    }));

    PhoneNotification note;
    note.id = "n1";
    note.appName = "Messages";
    note.title = "Ada";
    note.text = "Lunch?";
    note.replyId = "r1";
    ASSERT_TRUE(phone.devices().front()->send(note.toPacket()));
    ASSERT_TRUE(
        runAll(all, [&] { return !centreB->added().empty() && !centreC->added().empty(); }));
    for (const auto& centre : {centreB, centreC}) {
        auto shown = centre->added().front().content;
        EXPECT_EQ(shown.title, "Ada");
        EXPECT_EQ(shown.subtitle, "Messages \u00b7 Peer d000 via Test Host");
    }

    // B's answer goes back through A, which hands it to the phone.
    NetworkPacket reply(
        PacketType::notificationReply,
        JSONObject{{"requestReplyId", JSONValue("r1")}, {"message", JSONValue("Yes")}});
    EXPECT_TRUE(modelB.sendToPhone(phone.id, reply));
    auto replies = [&] {
        size_t n = 0;
        for (const auto& packet : phone.events->received())
            n += packet.type == PacketType::notificationReply;
        return n;
    };
    ASSERT_TRUE(runAll(all, [&] { return replies() == 1; }));
    EXPECT_TRUE(modelC.sendToPhone(phone.id, reply));
    ASSERT_TRUE(runAll(all, [&] { return replies() == 2; }));
    // A holds the phone itself and learned no route to it.
    std::lock_guard guard(modelA.components().relay->lock);
    EXPECT_TRUE(modelA.components().relay->routes.empty());
}

}  // namespace
}  // namespace pontil
