#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Pontil/comms/CallAudioLook.h"
#include "Pontil/comms/HandsFreeAudio.h"
#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/fake/FakeBluetooth.h"
#include "Pontil/platform/fake/FakeHostInfo.h"
#include "PontilKit/base/ManualMainQueue.h"

namespace pontil {

// Readable stages in failures.
inline void PrintTo(const HandsFreeAudio::Stage& stage, std::ostream* out) {
    static const char* const names[] = {"failed",   "noPhone",    "checking",  "macOff",
                                        "phoneOff", "notAllowed", "notPaired", "pairing",
                                        "paused",   "connecting", "ready"};
    *out << names[static_cast<int>(stage.kind)];
    if (!stage.text.empty()) *out << "(\"" << stage.text << "\")";
}

namespace hands_free_audio_tests {
namespace {

using namespace std::chrono_literals;
using Stage = HandsFreeAudio::Stage;
using Status = CallAudio::Status;

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kOther = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";
const std::string kPixel = "A0:B1:C2:D3:E4:F5";
const std::string kGalaxy = "10:20:30:40:50:60";
const std::string kHeadset = "77:77:77:77:77:77";

const std::string kNotFound =
    "Phone not found in Bluetooth devices. Remove it in Bluetooth settings and pair again.";
const std::string kRefused = "Your phone refused. Restart Bluetooth on it and try again.";

std::string noCalls(const std::string& mac) {
    return "Your phone refused. Turn on Calls for " + mac + " in its Bluetooth settings.";
}
std::string notPicked(const std::string& mac) {
    return "Pairing didn't finish. Pick " + mac + " in your phone's Bluetooth settings.";
}

Status reported(bool on, bool allowed, bool paired, std::optional<std::string> name = "Pixel") {
    return Status{on, allowed, paired, false, std::move(name)};
}
const Status kPaired = reported(true, true, true);
const Status kUnpaired = reported(true, true, false);

BluetoothDevice phone(std::string address, std::string name) {
    return {std::move(address), std::move(name), 0x5A020C};  // major class 2: phone
}

// One hands-free unit over a fake controller (lower-case, dash-separated
// address, so the packets show it normalised), a recording phone link and
// the virtual clock.
class Unit {
  public:
    Unit() {
        bluetooth->controllerAddress = "00-1a-7d-da-71-13";
        bluetooth->controllerName = "Desk";
        bluetooth->paired = {phone(kPixel, "Pixel"), {kHeadset, "Headset", 0x240404}};
        make();
    }

    void make() {
        audio = std::make_shared<HandsFreeAudio>(
            HandsFreeAudio::Options{main, defaults, bluetooth, host, log});
        audio->send = [this](const NetworkPacket& packet) {
            sent.push_back(packet);
            return sends;
        };
    }

    // Attached and reporting, as the model and the phone would.
    Unit& attach(const std::optional<std::string>& id = kPhone) {
        audio->attach(id);
        main->runPending();
        return *this;
    }
    Unit& report(const Status& status, const std::string& from = kPhone) {
        audio->received(status, from);
        main->runPending();
        return *this;
    }
    // The last device made answers its connect.
    Unit& linkUp(std::optional<int> status = 0) {
        bluetooth->lastDelegate()->handsFreeConnected(status);
        main->runPending();
        return *this;
    }
    Unit& dropped() {
        bluetooth->lastDelegate()->handsFreeDisconnected();
        main->runPending();
        return *this;
    }
    void advance(std::chrono::milliseconds step) { main->advance(step); }

    // The requests sent to the phone, as "action address name".
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const auto& packet : sent) {
            auto request = CallAudio::request(packet);
            if (!request) {
                out.push_back("? " + packet.type);
                continue;
            }
            out.push_back(std::string(request->action.rawValue()) + " " + request->address + " " +
                          request->name.value_or("<none>"));
        }
        return out;
    }
    std::optional<std::string> remembered(const std::string& id) const {
        return defaults->string("callAudioDevice." + id);
    }

    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<FakeBluetooth> bluetooth = std::make_shared<FakeBluetooth>();
    std::shared_ptr<FakeHostInfo> host = std::make_shared<FakeHostInfo>("Workbench");
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::shared_ptr<HandsFreeAudio> audio;
    std::vector<NetworkPacket> sent;
    bool sends = true;
};

const std::string kStatusRequest = "status 00:1A:7D:DA:71:13 Desk";
const std::string kPairRequest = "pair 00:1A:7D:DA:71:13 Desk";

TEST(HandsFreeAudioStage, DecidedByTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        bool controller;
        std::optional<Status> status;
        bool enabled;
        Stage expected;
        std::vector<std::string> calls;
    } cases[] = {
        {"noControllerBeforeAll", false, kPaired, true, Stage::macOff, {}},
        {"noStatusYet", true, std::nullopt, true, Stage::checking, {}},
        {"phoneBluetoothOff", true, reported(false, true, true), true, Stage::phoneOff, {}},
        {"notAllowed", true, reported(true, false, true), true, Stage::notAllowed, {}},
        {"notPaired", true, kUnpaired, true, Stage::notPaired, {}},
        {"pairedButDisabled", true, kPaired, false, Stage::paused, {}},
        {"pairedConnects", true, kPaired, true, Stage::connecting, {"connect " + kPixel}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Unit unit;
        if (!c.controller) unit.bluetooth->controllerAddress.reset();
        if (!c.enabled) unit.audio->setEnabled(false);
        unit.attach();
        if (c.status) unit.report(*c.status);
        EXPECT_EQ(*unit.audio->stage, c.expected);
        EXPECT_EQ(unit.bluetooth->calls, c.calls);
    }
    Unit idle;
    EXPECT_EQ(*idle.audio->stage, Stage::noPhone);
    idle.audio->attach(std::nullopt);
    EXPECT_EQ(*idle.audio->stage, Stage::noPhone);
    EXPECT_TRUE(idle.sent.empty());
}

TEST(HandsFreeAudioStage, LinkedIsReadyWhateverTheStatusThenSays) {
    Unit unit;
    unit.attach().report(kPaired).linkUp();
    EXPECT_EQ(*unit.audio->stage, Stage::ready);
    EXPECT_TRUE(unit.audio->isLinked);
    unit.report(kUnpaired);
    EXPECT_EQ(*unit.audio->stage, Stage::ready);
    // Only this computer's Bluetooth going away outranks the link.
    unit.bluetooth->controllerAddress.reset();
    unit.report(kPaired);
    EXPECT_EQ(*unit.audio->stage, Stage::macOff);
}

TEST(HandsFreeAudioStage, PairedAgainWithADeviceOrAfterGivingUpChangesNothing) {
    Unit unit;
    unit.attach().report(kPaired);
    unit.report(kPaired);
    EXPECT_EQ(unit.bluetooth->calls, std::vector<std::string>{"connect " + kPixel});
    EXPECT_EQ(*unit.audio->stage, Stage::connecting);

    unit.linkUp(4);
    EXPECT_EQ(*unit.audio->stage, Stage::failed(kRefused));
    unit.report(kPaired);
    EXPECT_EQ(*unit.audio->stage, Stage::failed(kRefused));
    EXPECT_EQ(unit.bluetooth->devices.size(), 1u);
    // Not paired keeps the failure too; anything earlier replaces it.
    unit.report(kUnpaired);
    EXPECT_EQ(*unit.audio->stage, Stage::failed(kRefused));
    unit.report(reported(false, true, false));
    EXPECT_EQ(*unit.audio->stage, Stage::phoneOff);
}

TEST(HandsFreeAudioAttach, NewPhoneOfflineAndBack) {
    Unit unit;
    unit.attach();
    EXPECT_EQ(*unit.audio->stage, Stage::checking);
    EXPECT_EQ(unit.requests(), std::vector<std::string>{kStatusRequest});

    // Attached and online: republishing asks nothing again.
    unit.attach();
    EXPECT_EQ(unit.sent.size(), 1u);

    unit.report(kPaired).linkUp();
    // Away: nothing changes; back: asked again, the link untouched.
    unit.attach(std::nullopt);
    EXPECT_FALSE(unit.audio->isOnline);
    EXPECT_EQ(*unit.audio->stage, Stage::ready);
    EXPECT_EQ(unit.audio->status, kPaired);
    unit.attach();
    EXPECT_TRUE(unit.audio->isOnline);
    EXPECT_EQ(unit.requests(), (std::vector<std::string>{kStatusRequest, kStatusRequest}));
    EXPECT_EQ(*unit.audio->stage, Stage::ready);
    EXPECT_TRUE(unit.audio->isLinked);
    EXPECT_EQ(unit.bluetooth->calls, std::vector<std::string>{"connect " + kPixel});
}

TEST(HandsFreeAudioAttach, SwitchingPhonesStartsOverAndRemembersEachDevice) {
    Unit unit;
    unit.bluetooth->paired = {phone(kPixel, "Pixel"), phone(kGalaxy, "Galaxy")};
    unit.attach().report(kPaired).linkUp();
    unit.bluetooth->lastDelegate()->handsFreeAudioOpened(0);
    unit.main->runPending();
    ASSERT_TRUE(*unit.audio->audioOnMac);

    unit.attach(kOther);
    EXPECT_EQ(unit.audio->phoneId, kOther);
    EXPECT_EQ(*unit.audio->stage, Stage::checking);
    EXPECT_FALSE(unit.audio->status);
    EXPECT_FALSE(*unit.audio->phoneName);
    EXPECT_FALSE(unit.audio->isLinked);
    EXPECT_FALSE(*unit.audio->audioOnMac);
    EXPECT_EQ(unit.requests(), (std::vector<std::string>{kStatusRequest, kStatusRequest}));
    // A late report from the first phone is not the attached phone's.
    unit.report(kPaired, kPhone);
    EXPECT_EQ(*unit.audio->stage, Stage::checking);

    unit.report(reported(true, true, true, "Galaxy"), kOther);
    EXPECT_EQ(unit.bluetooth->calls,
              (std::vector<std::string>{"connect " + kPixel, "disconnect " + kPixel,
                                        "connect " + kGalaxy}));
    EXPECT_EQ(unit.remembered(kPhone), kPixel);
    EXPECT_EQ(unit.remembered(kOther), kGalaxy);
}

// After a hands-free failure with one phone, a different phone starts
// afresh: it must not inherit the suspension and sit at `checking`.
TEST(HandsFreeAudioAttach, AnotherPhoneAfterAFailureConnects) {
    Unit unit;
    unit.bluetooth->paired = {phone(kPixel, "Pixel"), phone(kGalaxy, "Galaxy")};
    unit.attach().report(kPaired).linkUp(1);
    ASSERT_TRUE(unit.audio->gaveUp);

    unit.attach(kOther).report(reported(true, true, true, "Galaxy"), kOther);
    EXPECT_FALSE(unit.audio->gaveUp);
    EXPECT_EQ(*unit.audio->stage, Stage::connecting);
    EXPECT_EQ(unit.bluetooth->calls.back(), "connect " + kGalaxy);
}

TEST(HandsFreeAudioRequests, StatusAndPairCarryTheNormalisedAddressAndName) {
    Unit unit;
    unit.attach();
    unit.audio->pair();
    ASSERT_EQ(unit.sent.size(), 2u);
    for (const auto& packet : unit.sent) EXPECT_EQ(packet.type, "pontil.callaudio.request");
    EXPECT_EQ(unit.requests(), (std::vector<std::string>{kStatusRequest, kPairRequest}));

    // Without a controller name the computer's, without that "this computer".
    unit.bluetooth->controllerName = "";
    unit.audio->refresh();
    unit.host = std::make_shared<FakeHostInfo>(std::nullopt);
    unit.make();
    unit.attach();
    EXPECT_EQ(unit.requests().at(2), "status 00:1A:7D:DA:71:13 Workbench");
    EXPECT_EQ(unit.requests().at(3), "status 00:1A:7D:DA:71:13 this computer");
}

TEST(HandsFreeAudioRequests, WithoutAControllerNothingIsAsked) {
    Unit unit;
    unit.bluetooth->controllerAddress = "not-an-address";
    unit.attach();
    EXPECT_EQ(*unit.audio->stage, Stage::macOff);
    unit.audio->pair();
    unit.audio->refresh();
    EXPECT_EQ(*unit.audio->stage, Stage::macOff);
    EXPECT_TRUE(unit.sent.empty());
    EXPECT_TRUE(unit.bluetooth->calls.empty());
    // With no phone attached there is nobody to ask, whatever the controller.
    Unit alone;
    alone.audio->refresh();
    EXPECT_EQ(*alone.audio->stage, Stage::noPhone);
    EXPECT_TRUE(alone.sent.empty());
}

TEST(HandsFreeAudioPair, TimesOutAfterNinetySecondsUnlessPaired) {
    Unit unit;
    unit.sends = false;  // a pair request that cannot go out still waits
    unit.attach().report(kUnpaired);
    unit.audio->pair();
    EXPECT_EQ(*unit.audio->stage, Stage::pairing);
    EXPECT_EQ(unit.bluetooth->calls, std::vector<std::string>{"settings"});
    unit.report(kUnpaired);
    EXPECT_EQ(*unit.audio->stage, Stage::pairing);
    unit.advance(89s);
    EXPECT_EQ(*unit.audio->stage, Stage::pairing);
    unit.advance(1s);
    EXPECT_EQ(*unit.audio->stage, Stage::failed(notPicked("Desk")));
    EXPECT_FALSE(unit.audio->gaveUp);
    unit.report(kUnpaired);
    EXPECT_EQ(*unit.audio->stage, Stage::failed(notPicked("Desk")));
}

// A desktop without a Bluetooth settings program: the window learns that its
// button opened nothing, and forgets it once a program opens.
TEST(HandsFreeAudioPair, NoSettingsProgramIsPublished) {
    Unit unit;
    unit.bluetooth->hasSettings = false;
    unit.attach().report(kUnpaired);
    EXPECT_FALSE(*unit.audio->noSettingsProgram);
    unit.audio->pair();
    EXPECT_TRUE(*unit.audio->noSettingsProgram);
    EXPECT_TRUE(CallAudioLook::Audio::of(*unit.audio).noSettingsProgram);
    unit.bluetooth->hasSettings = true;
    unit.audio->openBluetoothSettings();
    EXPECT_FALSE(*unit.audio->noSettingsProgram);
    EXPECT_EQ(unit.bluetooth->calls, (std::vector<std::string>{"settings", "settings"}));
}

TEST(HandsFreeAudioPair, PairedWhilePairingConnectsAndTheConnectTimeoutReplacesIt) {
    Unit unit;
    unit.attach().report(kUnpaired);
    unit.audio->pair();
    unit.advance(60s);
    unit.report(kPaired);
    EXPECT_EQ(*unit.audio->stage, Stage::connecting);
    unit.advance(19s);
    EXPECT_EQ(*unit.audio->stage, Stage::connecting);
    unit.advance(1s);
    EXPECT_EQ(*unit.audio->stage, Stage::failed(noCalls("Desk")));
    EXPECT_TRUE(unit.audio->gaveUp);
    EXPECT_FALSE(unit.audio->handsFree);
    EXPECT_EQ(unit.bluetooth->calls,
              (std::vector<std::string>{"settings", "connect " + kPixel, "disconnect " + kPixel}));
    // The pairing time-out would have fallen due here.
    unit.advance(60s);
    EXPECT_EQ(*unit.audio->stage, Stage::failed(noCalls("Desk")));
}

TEST(HandsFreeAudioFailures, EachTextNamesThisComputerWithoutAName) {
    struct Case {
        const char* name;
        std::function<void(Unit&)> play;
        std::string text;
    } cases[] = {
        {"noDevice",
         [](Unit& u) {
             u.bluetooth->paired.clear();
             u.attach().report(kPaired);
         },
         kNotFound},
        {"refused", [](Unit& u) { u.attach().report(kPaired).linkUp(1); }, kRefused},
        {"noStatusNumber", [](Unit& u) { u.attach().report(kPaired).linkUp(std::nullopt); },
         kRefused},
        {"stillConnecting",
         [](Unit& u) {
             u.attach().report(kPaired);
             u.advance(20s);
         },
         noCalls("this computer")},
        {"stillPairing",
         [](Unit& u) {
             u.attach().report(kUnpaired);
             u.audio->pair();
             u.advance(90s);
         },
         notPicked("this computer")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Unit unit;
        unit.bluetooth->controllerName.reset();
        unit.host = std::make_shared<FakeHostInfo>(std::nullopt);
        unit.make();
        c.play(unit);
        EXPECT_EQ(*unit.audio->stage, Stage::failed(c.text));
    }
}

TEST(HandsFreeAudioConnect, LogsTheDeviceAndGoesReadyOnlyOnStatusZero) {
    Unit unit;
    unit.attach().report(kPaired);
    EXPECT_EQ(unit.log->messages(LogLevel::info),
              std::vector<std::string>{"Connecting hands-free to Pixel"});
    unit.linkUp(0);
    EXPECT_EQ(*unit.audio->stage, Stage::ready);
    EXPECT_EQ(unit.log->lines().back().category, "call-audio");
    EXPECT_EQ(unit.log->lines().back().message, "Hands-free link is up");
    // The connect time-out was cancelled with the link.
    unit.advance(30s);
    EXPECT_EQ(*unit.audio->stage, Stage::ready);

    for (auto [name, shown] : {std::pair<std::string, std::string>{"", kPixel}, {"", ""}}) {
        Unit nameless;
        nameless.bluetooth->paired = {phone(shown, name)};
        nameless.attach().report(reported(true, true, true, std::nullopt));
        EXPECT_EQ(nameless.log->messages(LogLevel::info).at(0),
                  "Connecting hands-free to " + (shown.empty() ? "phone" : shown));
    }
}

TEST(HandsFreeAudioPhoneDevice, ChoosesAndRemembersTheDevice) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::vector<BluetoothDevice> paired;
        std::optional<std::string> phoneName;
        std::optional<std::string> chosen;
        std::optional<std::string> rememberedAfter;
    } cases[] = {
        {"storedAndPaired",
         "10:20:30:40:50:60",
         {phone(kPixel, "Pixel"), phone("10-20-30-40-50-60", "Galaxy")},
         "Pixel",
         "10-20-30-40-50-60",
         "10:20:30:40:50:60"},
        {"storedGoneFallsToName",
         "99:99:99:99:99:99",
         {phone(kPixel, "Pixel"), phone(kGalaxy, "Galaxy")},
         "Galaxy",
         kGalaxy,
         kGalaxy},
        {"storedGoneFallsToTheOnlyPhone",
         "99:99:99:99:99:99",
         {phone(kPixel, "Pixel"), {kHeadset, "Headset", 0x240404}},
         "Nokia",
         kPixel,
         kPixel},
        {"nameMatchesAnyClass",
         std::nullopt,
         {phone(kPixel, "Pixel"), {kHeadset, "Car", 0x240404}},
         "Car",
         kHeadset,
         kHeadset},
        {"twoPhonesNeitherNamed",
         std::nullopt,
         {phone(kPixel, "Pixel"), phone(kGalaxy, "Galaxy")},
         "Nokia",
         std::nullopt,
         std::nullopt},
        {"noPhoneAtAll",
         std::nullopt,
         {{kHeadset, "Headset", 0x240404}},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"unreadableAddressForgetsTheKey",
         "99:99:99:99:99:99",
         {phone("pixel-bt", "Pixel")},
         "Pixel",
         "pixel-bt",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Unit unit;
        unit.bluetooth->paired = c.paired;
        if (c.stored) unit.defaults->set("callAudioDevice." + kPhone, *c.stored);
        unit.attach();
        if (c.phoneName) unit.report(reported(false, true, false, c.phoneName));
        auto device = unit.audio->phoneDevice();
        EXPECT_EQ(device ? std::optional(device->address) : std::nullopt, c.chosen);
        EXPECT_EQ(unit.remembered(kPhone), c.rememberedAfter);
    }
}

TEST(HandsFreeAudioPhoneDevice, NoMatchFailsAndGivesUpUntilRetried) {
    Unit unit;
    unit.bluetooth->paired = {phone(kPixel, "Pixel"), phone(kGalaxy, "Galaxy")};
    unit.attach().report(reported(true, true, true, "Nokia"));
    EXPECT_EQ(*unit.audio->stage, Stage::failed(kNotFound));
    EXPECT_TRUE(unit.audio->gaveUp);
    EXPECT_TRUE(unit.bluetooth->devices.empty());

    // The user renames the phone's device to match, then tries again.
    unit.bluetooth->paired[1].name = "Nokia";
    unit.audio->retry();
    EXPECT_FALSE(unit.audio->gaveUp);
    EXPECT_EQ(*unit.audio->stage, Stage::connecting);
    EXPECT_EQ(unit.bluetooth->calls, std::vector<std::string>{"connect " + kGalaxy});
    EXPECT_EQ(unit.requests().back(), kStatusRequest);
}

TEST(HandsFreeAudioLink, DroppedLinkConnectsAgainAndRetriesAfterThirtySeconds) {
    Unit unit;
    unit.attach().report(kPaired).linkUp();
    size_t asked = unit.sent.size();
    unit.dropped();
    EXPECT_EQ(*unit.audio->stage, Stage::connecting);
    EXPECT_FALSE(unit.audio->isLinked);
    EXPECT_EQ(unit.log->messages(LogLevel::info).back(), "Connecting hands-free to Pixel");
    EXPECT_EQ(unit.bluetooth->devices.size(), 2u);
    unit.linkUp();
    unit.advance(29s);
    EXPECT_EQ(unit.sent.size(), asked);
    unit.advance(1s);
    EXPECT_EQ(unit.sent.size(), asked + 1);
    EXPECT_EQ(*unit.audio->stage, Stage::ready);
}

TEST(HandsFreeAudioLink, ADropBeforeTheLinkWasUpSetsNoReconnect) {
    Unit unit;
    unit.attach().report(kPaired);
    size_t asked = unit.sent.size();
    unit.dropped();
    EXPECT_EQ(*unit.audio->stage, Stage::connecting);
    unit.linkUp();
    unit.advance(60s);
    EXPECT_EQ(unit.sent.size(), asked);
}

TEST(HandsFreeAudioEnabled, OffAtReadyPausesOnConnectsAgainAndIsStored) {
    Unit unit;
    unit.attach().report(kPaired).linkUp();
    unit.dropped();  // a reconnect is pending
    unit.linkUp();
    unit.audio->setEnabled(false);
    EXPECT_EQ(*unit.audio->stage, Stage::paused);
    EXPECT_FALSE(unit.audio->isLinked);
    EXPECT_EQ(unit.bluetooth->calls.back(), "disconnect " + kPixel);
    EXPECT_EQ(unit.defaults->boolean("callAudioEnabled"), false);
    size_t asked = unit.sent.size();
    unit.advance(60s);
    EXPECT_EQ(unit.sent.size(), asked);  // the reconnect went with the link

    unit.audio->setEnabled(true);
    EXPECT_EQ(*unit.audio->stage, Stage::connecting);
    EXPECT_EQ(unit.bluetooth->calls.back(), "connect " + kPixel);
    EXPECT_EQ(unit.defaults->boolean("callAudioEnabled"), true);

    Unit restarted;
    restarted.defaults->set("callAudioEnabled", false);
    restarted.make();
    EXPECT_FALSE(*restarted.audio->isEnabled);
}

TEST(HandsFreeAudioSound, OnlyAnAudioLinkOpenedWithStatusZeroRunsHere) {
    struct Case {
        std::optional<int> status;
        bool here;
    } cases[] = {{0, true}, {1, false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        Unit unit;
        unit.attach().report(kPaired).linkUp();
        unit.bluetooth->lastDelegate()->handsFreeAudioOpened(c.status);
        unit.main->runPending();
        EXPECT_EQ(*unit.audio->audioOnMac, c.here);
        unit.bluetooth->lastDelegate()->handsFreeAudioClosed();
        unit.main->runPending();
        EXPECT_FALSE(*unit.audio->audioOnMac);
    }
}

TEST(HandsFreeAudioTimers, OutlivingTheirObjectDoNothing) {
    Unit unit;
    unit.attach().report(kPaired).linkUp();
    auto delegate = unit.bluetooth->lastDelegate();
    unit.dropped();  // reconnect pending, connect time-out pending
    std::weak_ptr<HandsFreeAudio> gone = unit.audio;
    delegate.reset();
    unit.audio.reset();
    EXPECT_TRUE(gone.expired());
    unit.main->advance(120s);
    EXPECT_EQ(unit.main->size(), 0u);
    // Nor does a report from a device that outlived it.
    for (auto& device : unit.bluetooth->devices) EXPECT_FALSE(device->delegate.lock());
}

}  // namespace
}  // namespace hands_free_audio_tests
}  // namespace pontil
