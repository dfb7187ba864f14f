#include <gtest/gtest.h>

#include <thread>

#include "Pontil/platform/fake/FakeBluetooth.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace call_audio_plugin_tests {
namespace {

using test::FakeDevice;
using Stage = HandsFreeAudio::Stage;

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kOther = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";

// The model over a fake controller, with phones linked over recording
// channels; reports come in on a link thread as they would.
class AudioFixture {
  public:
    AudioFixture() {
        bluetooth->controllerAddress = "00:1A:7D:DA:71:13";
        bluetooth->controllerName = "Desk";
        bluetooth->paired = {{"A0:B1:C2:D3:E4:F5", "Pixel", 0x5A020C}};
        app.env.bluetooth = bluetooth;
    }
    AppModel& model() {
        if (!app.model) app.make();
        return *app.model;
    }
    FakeDevice& connect(const std::string& id, const std::string& name) {
        fakes.push_back(
            std::make_unique<FakeDevice>(test::FakeDeviceSetup{.id = id, .name = name}));
        model().components().connected->insert(fakes.back()->device);
        return *fakes.back();
    }
    void deliver(const NetworkPacket& packet, FakeDevice& from) {
        auto plugin = model().components().callAudioPlugin;
        std::thread([&] { plugin->onPacket(packet, from.device); }).join();
        app.queue->runPending();
    }
    HandsFreeAudio& audio() { return *model().components().callAudio; }

    test::AppHarness app;
    std::shared_ptr<FakeBluetooth> bluetooth = std::make_shared<FakeBluetooth>();
    std::vector<std::unique_ptr<FakeDevice>> fakes;
};

NetworkPacket statusPacket(JSONObject body) {
    return NetworkPacket("pontil.callaudio", std::move(body));
}

TEST(CallAudioPluginTest, TakesOnlyStatusPackets) {
    CallAudioPlugin plugin;
    EXPECT_EQ(plugin.incoming(), PacketTypeSet{"pontil.callaudio"});
}

TEST(CallAudioPluginWiring, StatusRequestGoesToThePrimaryPhoneAndItsAnswerConnects) {
    AudioFixture f;
    auto& phone = f.connect(kPhone, "Pixel");
    f.model().publish();
    EXPECT_EQ(f.audio().phoneId, kPhone);
    // Of what the phone is sent on connecting, the call-audio part.
    std::vector<NetworkPacket> sent;
    for (auto& packet : phone.channel->packets())
        if (packet.type.rfind("pontil.callaudio", 0) == 0) sent.push_back(packet);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(CallAudio::request(sent[0]),
              (CallAudio::Request{CallAudio::Action::status, "00:1A:7D:DA:71:13", "Desk"}));

    f.deliver(statusPacket(
                  {{"bluetoothOn", true}, {"allowed", true}, {"paired", true}, {"name", "Pixel"}}),
              phone);
    EXPECT_EQ(*f.audio().stage, Stage::connecting);
    EXPECT_EQ(*f.audio().phoneName, std::optional<std::string>("Pixel"));
    EXPECT_EQ(f.bluetooth->calls, std::vector<std::string>{"connect A0:B1:C2:D3:E4:F5"});
}

TEST(CallAudioPluginWiring, OtherPhonesOtherTypesAndBlankNamesAreNotTaken) {
    AudioFixture f;
    auto& pixel = f.connect(kPhone, "Pixel");
    auto& galaxy = f.connect(kOther, "Galaxy");
    f.model().publish();
    // The primary phone is attached; the other one is not heard.
    ASSERT_TRUE(f.audio().phoneId);
    bool pixelAttached = *f.audio().phoneId == kPhone;
    auto& phone = pixelAttached ? pixel : galaxy;
    auto& other = pixelAttached ? galaxy : pixel;

    f.deliver(statusPacket({{"bluetoothOn", true}, {"allowed", true}}), other);
    EXPECT_EQ(*f.audio().stage, Stage::checking);
    f.deliver(NetworkPacket("pontil.callaudio.request", {{"bluetoothOn", true}}), phone);
    EXPECT_EQ(*f.audio().stage, Stage::checking);

    f.deliver(statusPacket({{"bluetoothOn", true}, {"allowed", true}, {"name", " \t "}}), phone);
    EXPECT_EQ(*f.audio().stage, Stage::notPaired);
    EXPECT_FALSE(*f.audio().phoneName);
}

TEST(CallAudioPluginWiring, WithoutAControllerTheStageIsComputerOffAndNothingIsAsked) {
    AudioFixture f;
    f.app.env.bluetooth = nullptr;
    auto& phone = f.connect(kPhone, "Pixel");
    f.model().publish();
    EXPECT_EQ(*f.audio().stage, Stage::macOff);
    for (const auto& packet : phone.channel->packets())
        EXPECT_NE(packet.type.rfind("pontil.callaudio", 0), 0u) << packet.type;
}

}  // namespace
}  // namespace call_audio_plugin_tests
}  // namespace pontil
