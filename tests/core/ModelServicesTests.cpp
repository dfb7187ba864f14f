#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Pontil/platform/fake/FakeSystemInput.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace model_services_tests {
namespace {

using test::FakeDevice;
using test::Pairing;

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kOther = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";

class MessagesSpy : public MessagesStore {
  public:
    void attach(const std::string& phone) override {
        MessagesStore::attach(phone);
        attached.push_back(phone);
    }
    std::vector<std::string> attached;
};

class PhotosSpy : public PhotosStore {
  public:
    void attach(const std::string& phone) override { calls.push_back("attach " + phone); }
    void detach(const std::string& phone) override { calls.push_back("detach " + phone); }
    std::vector<std::string> calls;
};

class RelaySpy : public PhoneRelayPlugin {
  public:
    using PhoneRelayPlugin::PhoneRelayPlugin;
    bool send(const NetworkPacket& packet, const std::string& phone) override {
        sent.push_back(packet.type + " " + phone);
        return answer;
    }
    std::vector<std::string> sent;
    bool answer = true;
};

class ServicesFixture {
  public:
    ServicesFixture() {
        app.env.now = [this] { return clock; };
        // A zone fourteen hours ahead of UTC, so the day turns at 10:00 UTC.
        app.env.localDay = [](std::chrono::system_clock::time_point moment) {
            auto local = std::chrono::floor<std::chrono::days>(moment + std::chrono::hours(14));
            return long(local.time_since_epoch().count());
        };
        app.env.customize = [this](AppComponents& c) {
            c.messages = messages;
            c.photos = photos;
            c.relay = relay = std::make_shared<RelaySpy>(c.connected);
        };
    }
    AppModel& model() {
        if (!app.model) app.make();
        return *app.model;
    }
    std::shared_ptr<Device> connect(const test::FakeDeviceSetup& setup) {
        fakes.push_back(std::make_unique<FakeDevice>(setup));
        model().components().connected->insert(fakes.back()->device);
        return fakes.back()->device;
    }

    test::AppHarness app;
    std::chrono::system_clock::time_point clock =
        std::chrono::sys_days(std::chrono::year(2027) / 3 / 1) + std::chrono::hours(9);
    std::shared_ptr<MessagesSpy> messages = std::make_shared<MessagesSpy>();
    std::shared_ptr<PhotosSpy> photos = std::make_shared<PhotosSpy>();
    std::shared_ptr<RelaySpy> relay;
    std::vector<std::unique_ptr<FakeDevice>> fakes;
};

// ---------------------------------------------------------------- messages and photos

TEST(ModelServicesMessages, TheSamePhoneIsAttachedOnceOverRepublishes) {
    ServicesFixture f;
    f.connect({.id = kPhone, .name = "Pixel"});
    auto& model = f.model();
    model.publish();
    model.publish();
    EXPECT_EQ(f.messages->attached, std::vector<std::string>{kPhone});
    // Photos attach on every call; the store resets only for a new phone.
    EXPECT_EQ(f.photos->calls, (std::vector<std::string>{"attach " + kPhone, "attach " + kPhone}));
}

TEST(ModelServicesMessages, LosingTheFeatureClearsHasPhoneOnlyForTheFollowedPhone) {
    struct Case {
        const char* what;
        bool storeFollowsAnother;
        bool hasPhoneAfter;
    } cases[] = {
        {"the followed phone", false, false},
        {"the store follows another phone", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServicesFixture f;
        f.connect({.id = kPhone,
                   .name = "Pixel",
                   .reported = PhoneFeatures::of({PhoneFeature::messages, PhoneFeature::photos})});
        auto& model = f.model();
        model.publish();
        ASSERT_TRUE(*f.messages->hasPhone);
        // The phone now reports no messages, and no photos either.
        f.fakes[0]->device->link()->onPacket(PhoneFeatures::of({PhoneFeature::media}).toPacket());
        if (c.storeFollowsAnother) f.messages->deviceId = kOther;
        model.publish();
        EXPECT_EQ(*f.messages->hasPhone, c.hasPhoneAfter);
        EXPECT_EQ(f.photos->calls,
                  (std::vector<std::string>{"attach " + kPhone, "detach " + kPhone}));
    }
}

TEST(ModelServicesMessages, APhoneThatComesBackIsAttachedAgain) {
    ServicesFixture f;
    auto phone = f.connect({.id = kPhone, .name = "Pixel"});
    auto& model = f.model();
    model.publish();
    model.components().connected->remove(phone);
    model.publish();
    EXPECT_FALSE(*f.messages->hasPhone);
    model.components().connected->insert(phone);
    model.publish();
    EXPECT_EQ(f.messages->attached, (std::vector<std::string>{kPhone, kPhone}));
    EXPECT_TRUE(*f.messages->hasPhone);
}

// ---------------------------------------------------------------- notifications

TEST(ModelServicesNotifications, TheCountRestartsWithTheFirstNotificationOfANewDay) {
    ServicesFixture f;
    auto& model = f.model();
    auto shown = [&] {
        model.components().notifications->onShown();
        f.app.queue->runPending();
    };
    shown();
    shown();
    EXPECT_EQ(*model.notificationsToday, 2);
    // 09:59 UTC is still the same local day; 10:00 UTC is local midnight.
    f.clock += std::chrono::minutes(59);
    shown();
    EXPECT_EQ(*model.notificationsToday, 3);
    f.clock += std::chrono::minutes(1);
    EXPECT_EQ(*model.notificationsToday, 3);
    shown();
    EXPECT_EQ(*model.notificationsToday, 1);
}

TEST(ModelServicesNotifications, TheDefaultDayIsTheLocalCalendarDay) {
    const char* saved = ::getenv("TZ");
    std::string restore = saved ? saved : "";
    ::setenv("TZ", "UTC-14", 1);
    ::tzset();
    AppEnvironment env;
    auto moment = std::chrono::sys_days(std::chrono::year(2027) / 3 / 1) + std::chrono::hours(9);
    long before = env.localDay(moment + std::chrono::minutes(59));
    long after = env.localDay(moment + std::chrono::minutes(60));
    if (saved)
        ::setenv("TZ", restore.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(before, 20270301);
    EXPECT_EQ(after, 20270302);
}

// ---------------------------------------------------------------- sending

TEST(ModelServicesSending, OnlyAPairedConnectedPhoneIsSentToDirectly) {
    struct Case {
        const char* what;
        std::optional<Pairing> connected;
        bool direct;
    } cases[] = {
        {"paired", Pairing::paired, true},
        {"connected, not paired", Pairing::none, false},
        {"not connected", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServicesFixture f;
        if (c.connected) f.connect({.id = kPhone, .name = "Pixel", .pairing = *c.connected});
        auto& model = f.model();
        NetworkPacket reply("kdeconnect.notification.reply");
        EXPECT_TRUE(model.sendToPhone(kPhone, reply));
        // The notification plugin's replies take the same path.
        EXPECT_TRUE(model.components().notifications->send(kPhone, reply));
        std::vector<std::string> viaRelay;
        if (!c.direct) viaRelay.assign(2, "kdeconnect.notification.reply " + kPhone);
        EXPECT_EQ(f.relay->sent, viaRelay);
        if (c.connected) {
            EXPECT_EQ(f.fakes[0]->channel->sent().size(), c.direct ? 2u : 0u);
        }
    }
}

TEST(ModelServicesSending, ARelayThatCannotSendAnswersFalse) {
    ServicesFixture f;
    auto& model = f.model();
    f.relay->answer = false;
    EXPECT_FALSE(model.sendToPhone(kPhone, NetworkPacket("kdeconnect.notification.reply")));
}

TEST(ModelServicesMedia, CommandsGoToAConnectedDeviceAndAreDroppedOtherwise) {
    ServicesFixture f;
    f.connect({.id = kPhone, .name = "Pixel"});
    auto& model = f.model();
    model.media(kPhone, "Music", MediaAction::next);
    model.seek(kPhone, "Music", 61'000);
    model.media(kOther, "Music", MediaAction::next);
    EXPECT_EQ(f.fakes[0]->channel->sent(),
              (std::vector<std::string>{"kdeconnect.mpris.request", "kdeconnect.mpris.request"}));
}

// ---------------------------------------------------------------- input

TEST(ModelServicesInput, EveryReportAssignsAllThreeAndCountsAVersion) {
    ServicesFixture f;
    auto desktop = std::make_shared<FakeSystemInput>();
    f.app.env.input = desktop;
    auto& model = f.model();
    int notices = 0;
    model.inputTarget.observe([&](const auto&) { ++notices; });
    model.inputController.observe([&](const auto&) { ++notices; });
    auto& input = *model.components().inputShare;
    // A push at the right edge hands the keyboard and mouse over: a report.
    input.capture->edges = [] { return InputCapture::Edges{{kOther, ScreenEdge::right}}; };
    input.capture->send = [](const std::string&, const RemoteInput&) { return true; };
    ASSERT_TRUE(input.capture->start());
    desktop->play({SystemInput::Event::Kind::motion, {1919, 500}, 5, 0, 0});
    input.onChange();
    f.app.queue->runPending();
    EXPECT_EQ(*model.inputTarget, kOther);
    EXPECT_EQ(*model.inputController, std::nullopt);
    EXPECT_EQ(*model.inputEdgesVersion, 2);
    EXPECT_EQ(notices, 4);
}

// ---------------------------------------------------------------- reaching a phone

// A plain listener on every address of the loopback network, counting the
// connections it accepts.
class CountingListener {
  public:
    CountingListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~CountingListener() { ::close(fd_); }
    // Waits for one connection; false when none came in time.
    bool accept(std::chrono::seconds limit = std::chrono::seconds(30)) {
        timeval timeout{static_cast<time_t>(limit.count()), 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return false;
        ::close(client);
        return true;
    }
    uint16_t port = 0;

  private:
    int fd_ = -1;
};

TEST(ModelServicesReach, EachAddressOfTheAnswerGetsAConnect) {
    ServicesFixture f;
    CountingListener listener;
    f.app.makeStarted();
    f.app.model->components().nearby->onAnswer(
        Nearby::Answer{kPhone, {"127.0.0.1", "127.0.0.2"}, listener.port});
    f.app.queue->runPending();
    EXPECT_TRUE(listener.accept());
    EXPECT_TRUE(listener.accept());
}

TEST(ModelServicesReach, WithoutARunningLinkNothingIsReached) {
    ServicesFixture f;
    CountingListener listener;
    // The only port the link may take is the listener's: it cannot start.
    f.app.env.link.tcpPorts = {listener.port, listener.port};
    auto& model = f.model();
    ASSERT_TRUE(f.app.runUntil([&] { return !model.isLinking(); }));
    ASSERT_TRUE(model.error->has_value());
    model.components().nearby->onAnswer(Nearby::Answer{kPhone, {"127.0.0.1"}, listener.port});
    f.app.queue->runPending();
    EXPECT_FALSE(listener.accept(std::chrono::seconds(1)));
}

}  // namespace
}  // namespace model_services_tests
}  // namespace pontil
