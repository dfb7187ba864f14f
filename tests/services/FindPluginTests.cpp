// Ringing this computer for a phone that looks for it: phones played by kit
// instances send the find request; the alert and the sound are fakes on a
// manual main queue.
#include <gtest/gtest.h>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/fake/FakeRinger.h"
#include "Pontil/services/FindPlugin.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/services/ServicesTestSupport.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

// Keeps each alert shown; `answer` clicks "Found it" on the newest.
class AlertSpy : public FindAlert {
  public:
    void show(const Texts& texts, std::function<void()> answered) override {
        shown.push_back(texts);
        answers.push_back(std::move(answered));
    }
    void answer() { answers.back()(); }
    std::vector<Texts> shown;
    std::vector<std::function<void()>> answers;
};

class FindPluginTest : public test::ServiceNodes {
  protected:
    void SetUp() override {
        computer = node(test::kDeviceAId, test::certificateA(), DeviceType::laptop);
        start(*computer);
        plugin->main = main;
        plugin->ringer = ringer;
        plugin->alert = alert;
        computer->route({plugin});
        for (auto [id, certificate] : {std::pair{test::kDeviceBId, test::certificateB()},
                                       std::pair{test::kDeviceCId, test::certificateC()}}) {
            auto phone = node(id, certificate, DeviceType::phone);
            start(*phone);
            phones.push_back(link(*computer, *phone).second);
            names.push_back(phone->name());
        }
    }
    // Sends the find request from the phone and waits for its hop to the
    // main thread to have run.
    void ask(size_t phone) {
        size_t before = computer->receivedOf(PacketType::findMyPhone);
        ASSERT_TRUE(phones[phone]->send(NetworkPacket(PacketType::findMyPhone, {})));
        ASSERT_TRUE(test::eventually(
            [&] { return computer->receivedOf(PacketType::findMyPhone) > before; }));
        ASSERT_TRUE(main->waitForDue(30s));
        main->runPending();
    }

    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeRinger> ringer = std::make_shared<FakeRinger>();
    std::shared_ptr<AlertSpy> alert = std::make_shared<AlertSpy>();
    std::shared_ptr<FindPlugin> plugin = std::make_shared<FindPlugin>();
    std::shared_ptr<test::Node> computer;
    std::vector<std::shared_ptr<Device>> phones;
    std::vector<std::string> names;
};

TEST_F(FindPluginTest, ARequestOpensOneAlertWithOneSoundUntilFoundIt) {
    ask(0);
    ASSERT_EQ(alert->shown.size(), 1u);
    EXPECT_EQ(alert->shown[0].title, "Here I am");
    EXPECT_EQ(alert->shown[0].message, names[0] + " is looking for this computer.");
    EXPECT_EQ(alert->shown[0].button, "Found it");
    EXPECT_EQ(ringer->starts, 1);
    EXPECT_EQ(ringer->playing, FindPlugin::sounds());
    EXPECT_EQ(FindPlugin::sounds(), (std::vector<std::string>{"alarm-clock-elapsed", "bell"}));
    // The same phone again and another phone while the alert is open.
    ask(0);
    ask(1);
    EXPECT_EQ(alert->shown.size(), 1u);
    EXPECT_EQ(ringer->starts, 1);
    EXPECT_EQ(ringer->stops, 0);

    alert->answer();
    EXPECT_FALSE(ringer->playing);
    EXPECT_FALSE(plugin->alertOpen());
    // A second click (a late signal) changes nothing.
    alert->answer();
    EXPECT_EQ(ringer->stops, 1);

    ask(1);
    ASSERT_EQ(alert->shown.size(), 2u);
    EXPECT_EQ(alert->shown[1].message, names[1] + " is looking for this computer.");
    EXPECT_EQ(ringer->starts, 2);
}

TEST_F(FindPluginTest, WithoutSoundTheAlertStillOpensAndStillGuards) {
    plugin->ringer = nullptr;
    ask(0);
    ask(1);
    EXPECT_EQ(alert->shown.size(), 1u);
    alert->answer();
    ask(1);
    EXPECT_EQ(alert->shown.size(), 2u);
}

TEST_F(FindPluginTest, EveryRequestIsLoggedAndWithoutAnAlertNothingRings) {
    auto sink = std::make_shared<CapturingLogSink>();
    auto previous = Log::processSink();
    Log::setProcessSink(sink);
    plugin->alert = nullptr;
    ask(0);
    Log::setProcessSink(previous);
    EXPECT_EQ(ringer->starts, 0);
    auto lines = sink->lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
        return line.category == "find" && line.level == LogLevel::info &&
               line.message == "Asked to ring by " + names[0];
    }));
}

}  // namespace
}  // namespace pontil
