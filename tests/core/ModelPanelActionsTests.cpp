#include <gtest/gtest.h>

#include "Pontil/core/ModelPanelActions.h"
#include "Pontil/share/PontDropReceiving.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace model_panel_actions_tests {
namespace {

using test::FakeDevice;

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kTablet = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";

// Keeps the answers it is given instead of sending them.
class AnswerSpy : public PontDropPlugin {
  public:
    using PontDropPlugin::PontDropPlugin;
    void answer(const std::string& offerId, const std::optional<NetworkPacket>& reply) override {
        answers.emplace_back(offerId, reply);
    }
    std::vector<std::pair<std::string, std::optional<NetworkPacket>>> answers;
};

// A channel that reads the registry while the device writes: were the
// registry's lock still held by the caller, this would deadlock.
class RegistryReadingChannel : public test::RecordingChannel {
  public:
    void writeLine(std::string line) override {
        if (auto r = registry.lock()) seenWhileWriting = r->all().size();
        test::RecordingChannel::writeLine(std::move(line));
    }
    std::weak_ptr<DeviceRegistry> registry;
    size_t seenWhileWriting = 0;
};

class PanelActionsFixture : public testing::Test {
  protected:
    void SetUp() override {
        app.env.customize = [this](AppComponents& c) {
            c.pontDropPlugin = spy = std::make_shared<AnswerSpy>(c.share, c.connected);
        };
        app.makeStarted();
        actions = std::make_unique<ModelPanelActions>(app.model);
    }
    AppModel& model() { return *app.model; }

    FakeDevice& add(const std::string& id, test::Pairing pairing) {
        fakes.push_back(std::make_unique<FakeDevice>(
            test::FakeDeviceSetup{.id = id, .name = id.substr(0, 4), .pairing = pairing}));
        model().components().connected->insert(fakes.back()->device);
        return *fakes.back();
    }

    // A device whose writes look into the registry.
    std::shared_ptr<Device> addReading(const std::string& id, test::Pairing pairing,
                                       std::shared_ptr<RegistryReadingChannel>& channel) {
        channel = std::make_shared<RegistryReadingChannel>();
        channel->registry = model().components().connected;
        DeviceIdentity peer;
        peer.deviceId = id;
        peer.deviceName = "Reader";
        peer.deviceType = DeviceType::phone;
        peer.protocolVersion = 8;
        peer.incomingCapabilities = Capabilities::mvp();
        peer.outgoingCapabilities = Capabilities::mvp();
        auto theirs = FakeDevice::certificate("device-b");
        auto trust = std::make_shared<InMemoryTrustStore>();
        auto link = std::make_shared<DeviceLink>(
            peer, theirs->certificateDER(), theirs->publicKeyDER(), "192.0.2.9", false,
            std::chrono::system_clock::time_point(std::chrono::seconds(FakeDevice::kNow)), channel);
        auto device = Device::create(
            link, FakeDevice::certificate("device-a"), trust, nullptr, true,
            [] { return SysSeconds(std::chrono::seconds(FakeDevice::kNow)); }, PhoneFeatures::all);
        device->start();
        if (pairing == test::Pairing::requestedByPeer) {
            JSONObject body{{"pair", true}, {"timestamp", FakeDevice::kNow}};
            link->onPacket(NetworkPacket(PacketType::pair, std::move(body)));
        }
        model().components().connected->insert(device);
        devices.push_back(device);
        return device;
    }

    // An incoming offer the engine asks the user about.
    std::string ask(const std::string& offerId) {
        PontDrop::Offer offer{offerId, kPhone, {{"a.png", 10}}, std::nullopt};
        EXPECT_TRUE(spy->drop->onRequest(kPhone, PontDrop::requestPacket(offer), true));
        return offerId;
    }

    test::AppHarness app;
    std::shared_ptr<AnswerSpy> spy;
    std::unique_ptr<ModelPanelActions> actions;
    std::vector<std::unique_ptr<FakeDevice>> fakes;
    std::vector<std::shared_ptr<Device>> devices;
};

class PontDropPromptAnswer : public PanelActionsFixture {};
class NearbyListActions : public PanelActionsFixture {};
class RecentListViewClear : public PanelActionsFixture {};
class PontDropReceivingTurnOff : public PanelActionsFixture {};
class PontDropButtonStop : public PanelActionsFixture {};

TEST_F(PontDropPromptAnswer, AcceptAndDeclineHandTheEnginesPacketsToTheAnswer) {
    actions->answerPontDrop(ask("offer-accept"), true);
    actions->answerPontDrop(ask("offer-decline"), false);
    ASSERT_EQ(spy->answers.size(), 2u);
    EXPECT_EQ(spy->answers[0].first, "offer-accept");
    ASSERT_TRUE(spy->answers[0].second);
    EXPECT_EQ(spy->answers[0].second->type, PacketType::pontDropResponse);
    EXPECT_EQ(spy->answers[0].second->readBool("accept"), true);
    EXPECT_EQ(spy->answers[1].first, "offer-decline");
    ASSERT_TRUE(spy->answers[1].second);
    EXPECT_EQ(spy->answers[1].second->type, PacketType::pontDropResponse);
    EXPECT_EQ(spy->answers[1].second->readBool("accept"), false);
    EXPECT_EQ(spy->answers[1].second->readString("reason"), "declined");
    // The engine moved on: the accepted offer now waits for its files.
    EXPECT_TRUE(spy->drop->isActive("offer-accept"));
    EXPECT_FALSE(spy->drop->isActive("offer-decline"));
}

TEST_F(PontDropPromptAnswer, AnAskThatEndedIsAnsweredWithNothing) {
    actions->answerPontDrop("never-asked", true);
    ASSERT_EQ(spy->answers.size(), 1u);
    EXPECT_FALSE(spy->answers[0].second);
}

TEST_F(NearbyListActions, PairAndNotNowRunOutsideTheRegistryLock) {
    std::shared_ptr<RegistryReadingChannel> pairing, asking;
    auto stranger = addReading(kPhone, test::Pairing::none, pairing);
    auto asker = addReading(kTablet, test::Pairing::requestedByPeer, asking);
    ASSERT_EQ(asker->pairState(), PairState::requestedByPeer);

    actions->requestPair(kPhone);
    EXPECT_EQ(stranger->pairState(), PairState::requested);
    EXPECT_EQ(pairing->sent(), std::vector<std::string>{std::string(PacketType::pair)});
    EXPECT_EQ(pairing->seenWhileWriting, 2u);

    actions->rejectPair(kTablet);
    EXPECT_EQ(asker->pairState(), PairState::notPaired);
    EXPECT_EQ(asking->sent(), std::vector<std::string>{std::string(PacketType::pair)});
    EXPECT_EQ(asking->seenWhileWriting, 2u);
}

TEST_F(NearbyListActions, APressForADeviceThatLeftIsIgnored) {
    auto& phone = add(kPhone, test::Pairing::none);
    model().components().connected->remove(phone.device);
    actions->requestPair(kPhone);
    actions->rejectPair(kPhone);
    EXPECT_TRUE(phone.channel->sent().empty());
    EXPECT_EQ(phone.device->pairState(), PairState::notPaired);
}

TEST_F(NearbyListActions, ShowStoresTheChoiceBeforeItPublishes) {
    add(kPhone, test::Pairing::paired);
    add(kTablet, test::Pairing::paired);
    model().publish();
    std::optional<std::string> storedAtPublish;
    int token = model().primaryId.observe([&](const std::optional<std::string>&) {
        storedAtPublish = app.defaults->string("selectedPhone");
    });
    for (const auto& id : {kTablet, kPhone}) {
        storedAtPublish.reset();
        actions->show(id);
        EXPECT_EQ(app.defaults->string("selectedPhone"), id);
        EXPECT_EQ(storedAtPublish, id) << "publish ran before the choice was stored";
        EXPECT_EQ(*model().primaryId, id);
    }
    model().primaryId.unobserve(token);
}

TEST_F(RecentListViewClear, ClearKeepsOnlyTransfersUnderWay) {
    Activity moving, done;
    moving.kind = Activity::Kind::receiving;
    done.kind = Activity::Kind::received;
    model().recent = std::vector<Activity>{moving, done};
    actions->clearRecent();
    ASSERT_EQ(model().recent->size(), 1u);
    EXPECT_EQ(model().recent->front().id, moving.id);
}

TEST_F(PontDropReceivingTurnOff, TurnOffSetsOffAndClearsTheStoredEnd) {
    actions->setPontDropReceiving(PontDrop::Receiving::everyoneFor10Minutes);
    ASSERT_TRUE(app.defaults->integer("pontDropUntil"));
    actions->setPontDropReceiving(PontDropReceiving::turnOff());
    EXPECT_EQ(*model().pontDropReceiving, PontDrop::Receiving::off);
    EXPECT_FALSE(app.defaults->integer("pontDropUntil"));
}

TEST_F(PontDropButtonStop, StopAskingRemovesTheWaitingOffer) {
    model().pontDropSends = std::map<std::string, PontDropSend>{
        {kPhone, PontDropSend{"offer-9", PontDropSend::Stage::waiting, {}, {}}}};
    actions->cancelPontDrop(kPhone);
    app.queue->runPending();
    EXPECT_EQ(model().pontDropSends->count(kPhone), 0u);
}

}  // namespace
}  // namespace model_panel_actions_tests
}  // namespace pontil
