#include <gtest/gtest.h>

#include "Pontil/platform/fake/FakeImageReader.h"
#include "PontilKit/messages/BrowserEvents.h"
#include "PontilKit/messages/Call.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace call_handling_tests {
namespace {

using test::FakeDevice;
using test::Pairing;
using Kind = ActiveCall::Phase::Kind;

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kOther = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";
// A PNG signature and a few bytes, and the same as base64.
const std::string kPngBase64 = "iVBORw0KGgoAAAA=";

class PanelSpy : public CallPanel {
  public:
    void show() override { ++shown; }
    void hide() override { ++hidden; }
    int shown = 0;
    int hidden = 0;
};

class AlertSpy : public NotificationPlugin {
  public:
    using NotificationPlugin::NotificationPlugin;
    void announceMissedCall(const std::string& from, const std::string& number,
                            const std::string& deviceId, const std::string& deviceName) override {
        alerts.push_back(from + "|" + number + "|" + deviceId + "|" + deviceName);
    }
    std::vector<std::string> alerts;
};

class BridgeSpy : public BrowserBridge {
  public:
    // Never listens: the real one would publish into the user's data folder.
    void start() override {}
    void broadcast(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

class HeadsetSpy : public HandsFreeDevice {
  public:
    void acceptCall() override { calls.push_back("accept"); }
    void setInputMuted(bool muted) override { calls.push_back(muted ? "mute" : "unmute"); }
    std::vector<std::string> calls;
};

class CallFixture {
  public:
    CallFixture() {
        app.env.now = [this] { return clock; };
        app.env.images = std::make_shared<FakeImageReader>();
        app.env.customize = [this](AppComponents& c) {
            c.callPanel = panel;
            c.notifications = alerts =
                std::make_shared<AlertSpy>(c.connected, nullptr, app.folder / "icons");
            c.browsers->bridge = bridge;
        };
        app.make();
        phone = std::make_unique<FakeDevice>(
            test::FakeDeviceSetup{.id = kPhone, .name = "Pixel", .type = DeviceType::phone});
        model().components().connected->insert(phone->device);
    }
    AppModel& model() { return *app.model; }
    void report(CallEvent event, std::string number = "5550100",
                std::optional<std::string> contact = std::nullopt,
                std::optional<std::string> photo = std::nullopt, bool ended = false) {
        model().components().calls->onState(Call::State{event, number, contact, photo, ended},
                                            phone->device);
        app.queue->runPending();
    }
    // The call actions the phone was sent, in order.
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& packet : phone->channel->packets())
            if (auto request = Call::request(packet))
                out.push_back(std::string(request->action.rawValue()) +
                              (request->number ? " " + *request->number : ""));
        return out;
    }
    // The hands-free unit serving the phone, with a device or without.
    std::shared_ptr<HeadsetSpy> serveOnComputer(bool withDevice, bool audioOnComputer = true,
                                                const std::string& serving = kPhone) {
        auto& audio = *model().components().callAudio;
        {
            std::lock_guard guard(audio.lock);
            audio.phoneId = serving;
        }
        audio.stage = HandsFreeAudio::Stage::ready;
        audio.audioOnMac = audioOnComputer;
        audio.isLinked = true;
        auto headset = withDevice ? std::make_shared<HeadsetSpy>() : nullptr;
        audio.handsFree = headset;
        return headset;
    }

    test::AppHarness app;
    std::chrono::system_clock::time_point clock =
        std::chrono::sys_days(std::chrono::year(2027) / 3 / 1) + std::chrono::hours(9);
    std::shared_ptr<PanelSpy> panel = std::make_shared<PanelSpy>();
    std::shared_ptr<AlertSpy> alerts;
    std::shared_ptr<BridgeSpy> bridge = std::make_shared<BridgeSpy>();
    std::unique_ptr<FakeDevice> phone;
};

// ---------------------------------------------------------------- reports

TEST(CallHandlingReports, TalkingWithoutACallStartsNow) {
    CallFixture f;
    f.report(CallEvent::talking, "5550100", "Ada");
    ASSERT_TRUE(*f.model().call);
    const auto& call = **f.model().call;
    EXPECT_EQ(call.phase, (ActiveCall::Phase{Kind::talking, f.clock}));
    EXPECT_EQ(call.deviceId, kPhone);
    EXPECT_EQ(call.deviceName, "Pixel");
    EXPECT_EQ(call.name, "Ada");
    EXPECT_EQ(f.panel->shown, 1);
}

TEST(CallHandlingReports, SecondTalkingKeepsStartAndFields) {
    CallFixture f;
    f.report(CallEvent::ringing, "5550100", "Ada", kPngBase64);
    auto answeredAt = f.clock += std::chrono::seconds(5);
    f.report(CallEvent::talking, "5550100");
    f.clock += std::chrono::seconds(30);
    f.report(CallEvent::talking, "5550199", "Someone else");
    const auto& call = **f.model().call;
    EXPECT_EQ(call.phase, (ActiveCall::Phase{Kind::talking, answeredAt}));
    EXPECT_EQ(call.number, "5550100");
    EXPECT_EQ(call.name, "Ada");
    EXPECT_TRUE(call.photo);
}

// Strict Base64 only: anything else is no photo, and the panel shows the
// caller's initials.
TEST(CallHandlingReports, PhotoOnlyWhenStrictBase64OfAnImage) {
    struct Case {
        const char* what;
        std::optional<std::string> photo;
        bool kept;
    } cases[] = {{"valid", kPngBase64, true},
                 {"a line break inside", "iVBORw0K\nGgoAAAA=", false},
                 {"a CR LF at the end", kPngBase64 + "\r\n", false},
                 {"a space inside", "iVBORw0K GgoAAAA=", false},
                 {"its padding missing", "iVBORw0KGgoAAAA", false},
                 {"padding too long", kPngBase64 + "====", false},
                 {"padding inside", "iVBO=w0KGgoAAAA=", false},
                 {"the URL-safe alphabet", "iVBORw0KGgoAA-_=", false},
                 {"junk", "not base64!", false},
                 {"no image", "aGVsbG8gd29ybGQ=", false},  // "hello world"
                 {"empty", "", false},
                 {"none", std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CallFixture f;
        f.report(CallEvent::ringing, "5550100", "Ada Lovelace", c.photo);
        ASSERT_TRUE(*f.model().call);
        EXPECT_EQ((*f.model().call)->photo.has_value(), c.kept) << c.photo.value_or("none");
    }
}

TEST(CallHandlingReports, MissedEndsTheCallThenOneAlert) {
    struct Case {
        std::optional<std::string> contact;
        std::string alert;
    } cases[] = {{"Ada", "Ada|5550100|" + kPhone + "|Pixel"},
                 {std::nullopt, "5550100|5550100|" + kPhone + "|Pixel"}};
    for (const auto& c : cases) {
        CallFixture f;
        f.report(CallEvent::ringing, "5550100", c.contact);
        f.report(CallEvent::missed, "5550100", c.contact);
        EXPECT_FALSE(*f.model().call);
        EXPECT_EQ(f.panel->hidden, 1);
        EXPECT_EQ(f.alerts->alerts, std::vector<std::string>{c.alert});
    }
}

TEST(CallHandlingReports, BrowsersHearOnlyWhenACallAppearsOrGoes) {
    CallFixture f;
    // Only what follows the start-up state counts.
    f.bridge->lines.clear();
    f.model().endCall();
    EXPECT_TRUE(f.bridge->lines.empty());
    EXPECT_EQ(f.panel->hidden, 1);
    f.report(CallEvent::ringing, "5550100");
    f.report(CallEvent::ringing, "5550199");
    f.report(CallEvent::talking, "5550199");
    f.model().toggleMute();
    f.report(CallEvent::ringing, "5550199", std::nullopt, std::nullopt, true);
    EXPECT_FALSE(*f.model().call);
    EXPECT_EQ(f.bridge->lines,
              (std::vector<std::string>{BrowserEvents::call(true), BrowserEvents::call(false)}));
    // A view's own assignment counts too.
    f.model().call = ActiveCall{};
    EXPECT_EQ(f.bridge->lines.back(), BrowserEvents::call(true));
}

// ---------------------------------------------------------------- actions

TEST(CallHandlingMute, EachPath) {
    struct Case {
        const char* name;
        bool served;
        bool withDevice;
        bool audioOnComputer;
        std::string serving;
        std::vector<std::string> sent;
        std::vector<std::string> headset;
    } cases[] = {
        {"audio here with a device", true, true, true, kPhone, {}, {"mute", "unmute"}},
        {"audio here without a device", true, false, true, kPhone, {"mute", "unmute"}, {}},
        {"audio on the phone", true, true, false, kPhone, {"mute", "unmute"}, {}},
        {"unit serves another phone", true, true, true, kOther, {"mute", "unmute"}, {}},
        {"no unit", false, false, false, kPhone, {"mute", "unmute"}, {}},
    };
    for (const auto& c : cases) {
        CallFixture f;
        std::shared_ptr<HeadsetSpy> headset;
        if (c.served) headset = f.serveOnComputer(c.withDevice, c.audioOnComputer, c.serving);
        f.report(CallEvent::talking);
        f.model().toggleMute();
        EXPECT_TRUE((*f.model().call)->isMuted) << c.name;
        f.model().toggleMute();
        EXPECT_FALSE((*f.model().call)->isMuted) << c.name;
        EXPECT_EQ(f.actions(), c.sent) << c.name;
        EXPECT_EQ(headset ? headset->calls : std::vector<std::string>{}, c.headset) << c.name;
        EXPECT_EQ(f.panel->shown, 1) << c.name;
    }
}

TEST(CallHandlingEnd, HangingUpAMutedCallUnmutes) {
    CallFixture f;
    auto headset = f.serveOnComputer(true, false);
    f.report(CallEvent::talking);
    f.model().toggleMute();
    f.model().hangUp();
    EXPECT_FALSE(*f.model().call);
    EXPECT_EQ(f.actions(), (std::vector<std::string>{"mute", "hangUp", "unmute"}));
    EXPECT_EQ(headset->calls, std::vector<std::string>{"unmute"});
    EXPECT_EQ(f.panel->hidden, 1);
}

TEST(CallHandlingEnd, DeclineAndHangUpWithoutACallDoNothing) {
    CallFixture f;
    f.model().declineCall();
    f.model().hangUp();
    f.model().answerCall();
    f.model().toggleMute();
    EXPECT_TRUE(f.actions().empty());
    EXPECT_EQ(f.panel->hidden, 0);
    f.report(CallEvent::ringing);
    f.model().declineCall();
    EXPECT_EQ(f.actions(), std::vector<std::string>{"decline"});
    EXPECT_FALSE(*f.model().call);
}

TEST(CallHandlingAnswer, HandsFreeWhenReadyAndLinkedElseThePhone) {
    for (bool linked : {true, false}) {
        CallFixture f;
        auto headset = f.serveOnComputer(true, false);
        f.model().components().callAudio->isLinked = linked;
        f.report(CallEvent::ringing);
        f.model().answerCall();
        EXPECT_EQ(headset->calls,
                  linked ? std::vector<std::string>{"accept"} : std::vector<std::string>{});
        EXPECT_EQ(f.actions(),
                  linked ? std::vector<std::string>{} : std::vector<std::string>{"answer"});
        EXPECT_EQ((*f.model().call)->phase.kind, Kind::ringing);
    }
}

TEST(CallHandlingDial, TrimmedNumberThroughThePhone) {
    struct Case {
        std::string number;
        std::optional<std::string> from;
        std::vector<std::string> sent;
    } cases[] = {
        {" \t555 0100\t ", std::nullopt, {"dial 555 0100"}},
        {"5550100", kPhone, {"dial 5550100"}},
        {"   ", std::nullopt, {}},
        {"5550100", kOther, {}},
    };
    for (const auto& c : cases) {
        CallFixture f;
        f.model().publish();
        f.model().dial(c.number, "Ada", c.from);
        EXPECT_EQ(f.actions(), c.sent) << c.number;
        if (c.sent.empty()) {
            EXPECT_FALSE(*f.model().call);
            EXPECT_EQ(f.panel->shown, 0);
            continue;
        }
        ASSERT_TRUE(*f.model().call);
        const auto& call = **f.model().call;
        EXPECT_EQ(call.number, c.sent[0].substr(5));
        EXPECT_EQ(call.name, "Ada");
        EXPECT_EQ(call.deviceName, "Pixel");
        EXPECT_EQ(call.phase.kind, Kind::dialing);
        EXPECT_EQ(f.panel->shown, 1);
    }
}

}  // namespace
}  // namespace call_handling_tests
}  // namespace pontil
