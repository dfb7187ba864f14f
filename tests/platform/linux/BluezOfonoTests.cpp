#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Pontil/comms/HandsFreeAudio.h"
#include "Pontil/platform/fake/FakeHostInfo.h"
#include "PontilKit/messages/Call.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"
#include "tests/platform/linux/BluezOfonoSupport.h"
#include "tests/support/Environment.h"
#include "tests/support/Needs.h"
#include "tests/support/PulseAudio.h"

namespace pontil {
namespace bluez_ofono_tests {
namespace {

using namespace std::chrono_literals;
using Stage = HandsFreeAudio::Stage;
using test::kPhoneAddress;

// What the phone sends over a sound link: 8 kHz mono signed 16-bit samples
// of a sine.
std::vector<int16_t> tone(double hertz, double seconds, double level = 0.5) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * 8000));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] =
            static_cast<int16_t>(level * 32767 * std::sin(2 * M_PI * hertz * double(i) / 8000));
    return out;
}

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const CallAudio::Status kPaired{true, true, true, false, "Pixel"};

// The bench with the hands-free unit over the backend, its timers on the
// virtual clock.
class BluezOfono : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto missing = bench.start(); !missing.empty()) PONTIL_SKIP() << missing;
        bench.makeBackend();
        ASSERT_TRUE(bench.spinUntil([&] { return !bench.backend->pairedDevices().empty(); }));
        audio = std::make_shared<HandsFreeAudio>(
            HandsFreeAudio::Options{bench.queue, Defaults::inMemory(), bench.backend,
                                    std::make_shared<FakeHostInfo>("Workbench"), bench.log});
        audio->send = [this](const NetworkPacket& packet) {
            sent.push_back(packet);
            return true;
        };
    }
    // A phone that reports itself paired: the unit connects.
    void connecting() {
        audio->attach(kPhone);
        audio->received(kPaired, kPhone);
        ASSERT_EQ(*audio->stage, Stage::connecting);
    }
    QString addModem() {
        return bench
            .call("org.ofono", "/", "org.freedesktop.DBus.Mock", "AddHandsfree",
                  {"hfp0", QString::fromStdString(kPhoneAddress)})
            .arguments()
            .value(0)
            .toString();
    }
    void bringUp(const QString& modem) {
        bench.setModem(modem, "Powered", true);
        bench.setModem(modem, "Online", true);
    }

    test::BluetoothBench bench;
    std::shared_ptr<HandsFreeAudio> audio;
    std::vector<NetworkPacket> sent;
};

TEST_F(BluezOfono, ControllerAndPairedPhonesAreRead) {
    auto& backend = *bench.backend;
    EXPECT_EQ(backend.address(), "00:01:02:03:04:05");
    EXPECT_EQ(backend.name(), "Desk");
    auto paired = backend.pairedDevices();
    ASSERT_EQ(paired.size(), 1u);
    EXPECT_EQ(paired[0].address, kPhoneAddress);
    EXPECT_EQ(paired[0].name, "Pixel");
    EXPECT_TRUE(paired[0].isPhone());

    audio->attach(kPhone);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(CallAudio::request(sent[0]),
              (CallAudio::Request{CallAudio::Action::status, "00:01:02:03:04:05", "Desk"}));

    // Switched off: no address, so the next look shows this computer off.
    bench.setBluez("/org/bluez/hci0", "org.bluez.Adapter1", "Powered", false);
    ASSERT_TRUE(bench.spinUntil([&] { return !backend.address(); }));
    EXPECT_EQ(backend.name(), "Desk");
    audio->refresh();
    EXPECT_EQ(*audio->stage, Stage::macOff);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(BluezOfono, TheModemComingOnlineIsTheLinkUp) {
    connecting();
    auto modem = addModem();
    bench.settle();
    // Switched off and offline, it is not up yet.
    EXPECT_EQ(*audio->stage, Stage::connecting);
    EXPECT_EQ(bench.calls("org.bluez", test::kPhonePath, "ConnectProfile").size(), 1u);
    bringUp(modem);
    ASSERT_TRUE(bench.spinUntil([&] { return *audio->stage == Stage::ready; }));
    EXPECT_TRUE(audio->isLinked);
    EXPECT_EQ(
        bench.log->messages(LogLevel::info),
        (std::vector<std::string>{"Connecting hands-free to Pixel", "Hands-free link is up"}));

    // Gone offline: the link closed, and the unit connects again.
    bench.setModem(modem, "Online", false);
    ASSERT_TRUE(bench.spinUntil([&] { return !audio->isLinked; }));
    EXPECT_EQ(*audio->stage, Stage::connecting);
    EXPECT_EQ(bench.calls("org.bluez", test::kPhonePath, "DisconnectProfile").size(), 1u);
}

TEST_F(BluezOfono, AModemThatNeverComesOnlineFailsAfterTwentySeconds) {
    connecting();
    addModem();
    bench.settle();
    bench.queue->advance(19s);
    EXPECT_EQ(*audio->stage, Stage::connecting);
    bench.queue->advance(1s);
    EXPECT_EQ(
        *audio->stage,
        Stage::failed("Your phone refused. Turn on Calls for Desk in its Bluetooth settings."));
    bench.settle();
    EXPECT_EQ(bench.calls("org.bluez", test::kPhonePath, "DisconnectProfile").size(), 1u);
}

// oFono hands a sound link over as one end of a socket pair.
class BluezOfonoSound : public BluezOfono {
  protected:
    void SetUp() override {
        BluezOfono::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        pulse = std::make_unique<test::PulseAudioServer>();
        if (!pulse->running()) PONTIL_SKIP() << "pulseaudio did not start";
        environment.set("PULSE_SERVER", pulse->address());
        card = bench
                   .call("org.ofono", "/", "org.freedesktop.DBus.Mock", "AddCard",
                         {QString::fromStdString(kPhoneAddress)})
                   .arguments()
                   .value(0)
                   .toString();
        connecting();
        bringUp(addModem());
        ASSERT_TRUE(bench.spinUntil([&] { return *audio->stage == Stage::ready; }));
    }
    // Hands `end` to the backend's agent as oFono would. The agent answers
    // on this thread's loop, so the call must not block it.
    QDBusMessage handOver(int end) {
        auto message =
            QDBusMessage::createMethodCall(bench.backendService(), BluezBluetooth::agentPath(),
                                           "org.ofono.HandsfreeAudioAgent", "NewConnection");
        message.setArguments({QVariant::fromValue(QDBusObjectPath(card)),
                              QVariant::fromValue(QDBusUnixFileDescriptor(end)),
                              QVariant::fromValue(uchar(1))});
        QDBusPendingCall pending = bench.control().asyncCall(message);
        bench.spinUntil([&] { return pending.isFinished(); });
        return pending.reply();
    }

    test::EnvironmentChanges environment;
    std::unique_ptr<test::PulseAudioServer> pulse;
    QString card;
};

TEST_F(BluezOfonoSound, ASoundLinkPlaysOnTheOutputUntilItCloses) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    auto reply = handOver(ends[1]);
    ::close(ends[1]);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(bench.spinUntil([&] { return *audio->audioOnMac; }));

    pulse->startRecording();
    // The phone's side: two seconds of 1 kHz in link-sized packets.
    auto samples = tone(1000, 2.0);
    std::thread phone([&] {
        const char* bytes = reinterpret_cast<const char*>(samples.data());
        size_t size = samples.size() * sizeof(int16_t);
        for (size_t at = 0; at < size; at += 48)
            if (::send(ends[0], bytes + at, std::min<size_t>(48, size - at), MSG_NOSIGNAL) < 0)
                break;
    });
    // A good part of the tone reached the sink (the sink's left channel).
    using S = test::PulseAudioServer;
    ASSERT_TRUE(bench.spinUntil([&] { return S::toneLevel(pulse->recording(), 0, 1000) > 0.01; }));
    phone.join();
    auto heard = pulse->takeRecording();
    double level = S::toneLevel(heard, 0, 1000);
    for (double other : {500.0, 700.0, 1300.0, 2000.0})
        EXPECT_GT(level, 10 * S::toneLevel(heard, 0, other)) << other;

    // The phone takes the sound back: its end closes.
    ::close(ends[0]);
    ASSERT_TRUE(bench.spinUntil([&] { return !*audio->audioOnMac; }));
    EXPECT_EQ(*audio->stage, Stage::ready);
}

TEST_F(BluezOfonoSound, MovingTheSoundHereAsksTheCardAndBackClosesIt) {
    audio->handsFree->transferAudioToComputer();
    ASSERT_TRUE(bench.spinUntil([&] { return *audio->audioOnMac; }));
    EXPECT_EQ(bench.calls("org.ofono", card, "Connect").size(), 1u);
    audio->handsFree->transferAudioToPhone();
    ASSERT_TRUE(bench.spinUntil([&] { return !*audio->audioOnMac; }));
}

TEST(BluezOfonoAgent, AnotherAgentCarriesTheSoundAndIsToldOfOnce) {
    test::BluetoothBench bench;
    if (auto missing = bench.start(); !missing.empty()) PONTIL_SKIP() << missing;
    // Another program took the role before this one came up.
    auto taken =
        bench.call("org.ofono", "/", "org.ofono.HandsfreeAudioManager", "Register",
                   {QVariant::fromValue(QDBusObjectPath("/other/agent")), QByteArray(1, 1)});
    ASSERT_EQ(taken.type(), QDBusMessage::ReplyMessage);
    auto card = bench
                    .call("org.ofono", "/", "org.freedesktop.DBus.Mock", "AddCard",
                          {QString::fromStdString(kPhoneAddress)})
                    .arguments()
                    .value(0)
                    .toString();
    auto told = [&] {
        int lines = 0;
        for (const auto& line : bench.log->messages(LogLevel::info))
            lines += line.find("Another program carries the hands-free sound") == 0;
        return lines;
    };
    bench.makeBackend();
    ASSERT_TRUE(bench.spinUntil([&] { return told() == 1; }));
    ASSERT_TRUE(bench.spinUntil([&] { return !bench.backend->pairedDevices().empty(); }));
    auto audio = std::make_shared<HandsFreeAudio>(HandsFreeAudio::Options{
        bench.queue, Defaults::inMemory(), bench.backend, nullptr, bench.log});
    audio->attach(kPhone);
    audio->received(kPaired, kPhone);  // connecting asks for the role again
    auto modem = bench
                     .call("org.ofono", "/", "org.freedesktop.DBus.Mock", "AddHandsfree",
                           {"hfp0", QString::fromStdString(kPhoneAddress)})
                     .arguments()
                     .value(0)
                     .toString();
    bench.setModem(modem, "Powered", true);
    bench.setModem(modem, "Online", true);
    ASSERT_TRUE(bench.spinUntil([&] { return *audio->stage == Stage::ready; }));
    ASSERT_TRUE(
        bench.spinUntil([&] { return bench.calls("org.ofono", "/", "Register").size() >= 3; }));

    audio->handsFree->transferAudioToComputer();
    ASSERT_TRUE(
        bench.spinUntil([&] { return !bench.calls("org.ofono", "/", "HandOver").empty(); }));
    bench.settle();
    EXPECT_FALSE(*audio->audioOnMac);
    EXPECT_FALSE(bench.backend->carriesSound());
    EXPECT_EQ(told(), 1);
}

}  // namespace
}  // namespace bluez_ofono_tests
}  // namespace pontil

namespace pontil {
namespace bluez_ofono_tests {
namespace {

// The model's call actions with the hands-free link up: they go to oFono,
// and nothing goes to the phone over the LAN.
TEST(BluezOfonoCore, AnsweringAndMutingGoThroughTheHandsFreeLink) {
    test::AppHarness app;
    test::BluetoothBench bench;
    if (auto missing = bench.start(); !missing.empty()) PONTIL_SKIP() << missing;
    bench.queue = app.queue;
    // No sound server: the sound link opens all the same, and is silent.
    test::EnvironmentChanges environment;
    environment.set("PULSE_SERVER", "unix:" + (bench.folder / "no-server").string());
    bench.makeBackend();
    ASSERT_TRUE(bench.spinUntil([&] { return !bench.backend->pairedDevices().empty(); }));
    app.env.bluetooth = bench.backend;
    auto& model = app.make();
    test::FakeDevice phone(test::FakeDeviceSetup{.id = kPhone, .name = "Pixel"});
    model.components().connected->insert(phone.device);
    model.publish();
    auto& audio = *model.components().callAudio;
    audio.received(kPaired, kPhone);
    auto modem = bench
                     .call("org.ofono", "/", "org.freedesktop.DBus.Mock", "AddHandsfree",
                           {"hfp0", QString::fromStdString(kPhoneAddress)})
                     .arguments()
                     .value(0)
                     .toString();
    bench.call("org.ofono", "/", "org.freedesktop.DBus.Mock", "AddCard",
               {QString::fromStdString(kPhoneAddress)});
    bench.setModem(modem, "Powered", true);
    bench.setModem(modem, "Online", true);
    ASSERT_TRUE(bench.spinUntil([&] { return *audio.stage == Stage::ready; }));

    model.components().calls->onState(
        Call::State{CallEvent::ringing, "5550100", std::nullopt, std::nullopt, false},
        phone.device);
    app.queue->runPending();
    auto call = bench
                    .call("org.ofono", "/", "org.freedesktop.DBus.Mock", "AddIncomingCall",
                          {modem, "5550100"})
                    .arguments()
                    .value(0)
                    .toString();
    bench.settle();
    model.answerCall();
    ASSERT_TRUE(bench.spinUntil([&] { return !bench.calls("org.ofono", call, "Answer").empty(); }));

    audio.handsFree->transferAudioToComputer();
    ASSERT_TRUE(bench.spinUntil([&] { return *audio.audioOnMac; }));
    model.toggleMute();
    ASSERT_TRUE(bench.spinUntil([&] {
        for (const auto& args : bench.calls("org.ofono", modem, "SetProperty"))
            if (args.value(0).toString() == "Muted" && args.value(1).toBool()) return true;
        return false;
    }));
    EXPECT_TRUE((*model.call)->isMuted);

    // Nothing of the call went to the phone as a packet (the texts' requests
    // of the phone's attaching aside).
    std::vector<std::string> types;
    for (const auto& packet : phone.channel->packets())
        if (packet.type.rfind("kdeconnect.sms", 0) != 0 && packet.type != "pontil.contacts.request")
            types.push_back(packet.type);
    EXPECT_EQ(types, std::vector<std::string>{"pontil.callaudio.request"});
    app.dropModel();
}

}  // namespace
}  // namespace bluez_ofono_tests
}  // namespace pontil
