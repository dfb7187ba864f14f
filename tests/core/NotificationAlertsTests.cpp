// The notification plugin inside the model: what the user picks on an
// alert reaches the model's work on the main thread, with a real kit peer
// playing the phone over loopback and a recording notification centre.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "Pontil/core/ModelPanelActions.h"
#include "Pontil/platform/fake/FakeWorkspace.h"
#include "Pontil/platform/fake/RecordingNotifications.h"
#include "PontilKit/messages/Call.h"
#include "PontilKit/messages/PontDrop.h"
#include "PontilKit/messages/Share.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/PeerTestSupport.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

// Ten payload ports below the kernel's ephemeral range, a different set
// for every peer, so parallel programs rarely meet.
PortRange somePorts() {
    static std::mt19937 random(std::random_device{}());
    auto base = uint16_t(10000 + random() % 2000 * 10);
    return {base, uint16_t(base + 9)};
}

TEST(NotificationPluginInTheModel, ARelayedNotificationShowsWithoutIcon) {
    test::AppHarness app;
    auto center = std::make_shared<RecordingNotifications>();
    app.env.notifications = center;
    auto& model = app.make();
    JSONObject body{{"id", "5"},
                    {"appName", "Chat"},
                    {"title", "Anna"},
                    {"text", "Hi"},
                    {"payloadHash", PhoneNotification::iconHashOf(std::string("icon"))}};
    model.components().relay->onRelayed(
        {"phone1", "Pixel", NetworkPacket(PacketType::notification, body, 1, 4)}, "Desk");
    auto shown = center->shown("phone1/5");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->subtitle, "Chat \u00b7 Pixel via Desk");
    EXPECT_FALSE(shown->image);
    EXPECT_TRUE(app.runUntil([&] { return *model.notificationsToday == 1; }));
}

// A paired phone over loopback that can send payloads.
class AlertsOverLoopback {
  public:
    AlertsOverLoopback() : peer("0123456789abcdef0123456789abcdef", DeviceType::phone) {
        peer.events->payloadPorts = somePorts();
        app.env.notifications = center;
        app.env.workspace = workspace;
        DefaultsTrustStore(app.defaults).trust(peer.id, peer.certificate->certificateDER());
        app.makeStarted();
        auto der = test::readFile(app.env.paths->applicationSupport() / "device.crt");
        peer.trust->trust(app.model->identity().deviceId,
                          std::vector<uint8_t>(der.begin(), der.end()));
        peer.connectTo(app.model->link()->ownIdentity());
        EXPECT_TRUE(app.runUntil([&] { return app.model->devices->size() == 1; }));
        EXPECT_TRUE(test::waitFor([&] { return !peer.devices().empty(); }));
        model().setPontDropReceiving(PontDrop::Receiving::everyone);
    }
    AppModel& model() { return *app.model; }
    std::shared_ptr<Device> phone() { return peer.devices().front(); }

    // The packets of the type the peer took in, once there are `count`.
    std::vector<NetworkPacket> arrived(std::string_view type, size_t count) {
        std::vector<NetworkPacket> found;
        app.runUntil([&] {
            found.clear();
            for (const auto& packet : peer.events->received())
                if (packet.type == type) found.push_back(packet);
            return found.size() >= count;
        });
        return found;
    }

    // The phone offers one file by PontDrop; gives the offer once asked.
    PontDrop::Offer offer(const std::string& id, const std::string& name,
                          const std::string& bytes) {
        test::writeFile(app.folder.path() / "phone" / name, bytes);
        PontDrop::Offer offer{id, peer.id, {{name, int64_t(bytes.size())}}, std::nullopt};
        EXPECT_TRUE(phone()->send(PontDrop::requestPacket(offer)));
        EXPECT_TRUE(app.runUntil([&] { return center->shown("pontdrop/" + id).has_value(); }));
        return offer;
    }
    // The phone sends the offer's file, as it does once accepted.
    void sendFile(const PontDrop::Offer& offer) {
        auto source = app.folder.path() / "phone" / offer.items[0].name;
        int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(phone()->sendWithPayload(PontDrop::file(offer.id, offer.items[0]),
                                             offer.items[0].size, fd, nullptr, [](auto) {}));
    }
    // The responses the phone got to its offers: offer id and accepted.
    std::optional<bool> answerTo(const std::string& id) {
        for (const auto& packet : peer.events->received())
            if (packet.type == PacketType::pontDropResponse && packet.readString("id") == id)
                return packet.body.at("accept").boolValue();
        return std::nullopt;
    }
    // The user reads what shows: the program runs the guard time.
    void read() { app.queue->advance(NotificationPlugin::kGuard); }
    // What the user does on an alert shown under `request`.
    void pick(const std::string& request, const std::string& action) {
        ASSERT_TRUE(center->respond(request, action)) << request;
        app.queue->runPending();
    }

    test::Peer peer;
    test::AppHarness app;
    std::shared_ptr<RecordingNotifications> center = std::make_shared<RecordingNotifications>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
};

TEST(NotificationPluginInTheModel, CallBackOnAMissedCallDialsThePhone) {
    AlertsOverLoopback t;
    auto device = t.model().components().connected->device(t.peer.id);
    ASSERT_TRUE(device);
    t.model().components().calls->onState(
        Call::State{CallEvent::missed, "5550100", "Anna", std::nullopt, false}, device);
    ASSERT_TRUE(t.app.runUntil([&] { return t.center->added().size() == 1; }));
    auto added = t.center->added();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].content.body, "Anna");
    t.read();
    t.pick(added[0].request, "callBack");
    auto requests = t.arrived(PacketType::callRequest, 1);
    ASSERT_EQ(requests.size(), 1u);
    auto request = Call::request(requests[0]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->action, Call::Action::dial);
    EXPECT_EQ(request->number, "5550100");
}

// Another phone missed the call and is not connected: the connected phone
// does not call a number it never saw; a notice says why.
TEST(NotificationPluginInTheModel, CallBackNeverDialsFromAnotherPhone) {
    AlertsOverLoopback t;
    auto& alerts = *t.model().components().notifications;
    alerts.announceMissedCall("Ben", "+1 900 555 0199", "fedcba9876543210fedcba9876543210",
                              "Pixel Dev");
    alerts.announceMissedCall("Anna", "5550100", t.peer.id, "Peer");
    auto added = t.center->added();
    ASSERT_EQ(added.size(), 2u);
    t.read();
    t.pick(added[0].request, "callBack");
    auto notice = t.center->added().back();
    EXPECT_EQ(notice.content.title, "Couldn't call back");
    EXPECT_EQ(notice.content.subtitle, "+1 900 555 0199");
    EXPECT_EQ(notice.content.body, "Pixel Dev isn't connected.");
    EXPECT_TRUE(notice.content.category.empty()) << "nothing to pick on a notice";
    // The connected phone's own missed call marks how far the program got.
    t.pick(added[1].request, "callBack");
    auto requests = t.arrived(PacketType::callRequest, 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Call::request(requests[0])->number, "5550100");
}

TEST(NotificationPluginInTheModel, AcceptOnThePontDropAlertLandsTheFile) {
    AlertsOverLoopback t;
    std::string bytes(300'000, 'p');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 31 % 253);
    auto offer = t.offer("offer-1", "notes.bin", bytes);
    auto alert = t.center->shown("pontdrop/offer-1");
    EXPECT_EQ(alert->title, "Peer 0123 wants to PontDrop");
    EXPECT_EQ(alert->body, "notes.bin \u00b7 300.0 kB");
    t.read();
    t.pick("pontdrop/offer-1", "accept");
    ASSERT_TRUE(t.app.runUntil([&] { return t.answerTo("offer-1").has_value(); }));
    EXPECT_EQ(t.answerTo("offer-1"), true);
    t.sendFile(offer);
    auto landed = t.app.env.paths->downloads() / "notes.bin";
    ASSERT_TRUE(t.app.runUntil([&] { return test::readFile(landed) == bytes; }));
    // The ask ended: its alert went.
    EXPECT_TRUE(t.app.runUntil([&] { return !t.center->shown("pontdrop/offer-1"); }));
}

TEST(NotificationPluginInTheModel, DismissingThePontDropAlertDeclines) {
    AlertsOverLoopback t;
    t.offer("offer-2", "a.txt", "abc");
    t.read();
    t.pick("pontdrop/offer-2", NotificationResponse::kDefaultAction);
    EXPECT_FALSE(t.answerTo("offer-2")) << "a click only opens the panel";
    t.pick("pontdrop/offer-2", NotificationResponse::kDismissAction);
    ASSERT_TRUE(t.app.runUntil([&] { return t.answerTo("offer-2").has_value(); }));
    EXPECT_EQ(t.answerTo("offer-2"), false);
}

// Accepted in the panel, then the alert's late dismissal arrives (the
// desktop closes it as the ask ends): the accepted offer's file still
// lands.
TEST(NotificationPluginInTheModel, ADismissalAfterAcceptingElsewhereRefusesNothing) {
    AlertsOverLoopback t;
    auto offer = t.offer("offer-3", "b.txt", "bbbb");
    ModelPanelActions(t.app.model).answerPontDrop("offer-3", true);
    t.model().components().notifications->respond(
        {"pontdrop/offer-3", NotificationResponse::kDismissAction, {{"pontDrop", "offer-3"}}});
    t.app.queue->runPending();
    ASSERT_TRUE(t.app.runUntil([&] { return t.answerTo("offer-3").has_value(); }));
    EXPECT_EQ(t.answerTo("offer-3"), true);
    t.sendFile(offer);
    auto landed = t.app.env.paths->downloads() / "b.txt";
    EXPECT_TRUE(t.app.runUntil([&] { return test::readFile(landed) == "bbbb"; }));
    size_t answers = 0;
    for (const auto& packet : t.peer.events->received())
        answers += packet.type == PacketType::pontDropResponse;
    EXPECT_EQ(answers, 1u);
}

TEST(NotificationPluginInTheModel, AReceivedFileIsShownOrOpenedFromItsAlert) {
    AlertsOverLoopback t;
    test::writeFile(t.app.folder.path() / "phone" / "photo.jpg", "jpeg bytes");
    int fd = ::open((t.app.folder.path() / "phone" / "photo.jpg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(t.phone()->sendWithPayload(Share::filePacket("photo.jpg", 10), 10, fd, nullptr,
                                           [](auto) {}));
    ASSERT_TRUE(t.app.runUntil([&] { return t.center->added().size() == 1; }));
    auto alert = t.center->added()[0];
    auto landed = t.app.env.paths->downloads() / "photo.jpg";
    EXPECT_EQ(alert.content.title, "photo.jpg");
    EXPECT_EQ(alert.content.subtitle, "From Peer 0123");
    EXPECT_EQ(alert.content.body, "Saved to Downloads");
    t.read();
    t.pick(alert.request, "showInFinder");
    EXPECT_EQ(t.workspace->revealed(), std::vector<std::filesystem::path>{landed});
    t.pick(alert.request, NotificationResponse::kDefaultAction);
    EXPECT_EQ(t.workspace->openedFiles(), std::vector<std::filesystem::path>{landed});
}

}  // namespace
}  // namespace pontil
