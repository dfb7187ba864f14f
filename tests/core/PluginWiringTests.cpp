#include <gtest/gtest.h>

#include <thread>

#include "PontilKit/messages/BrowserEvents.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace plugin_wiring_tests {
namespace {

using test::FakeDevice;
using test::Pairing;

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kOther = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";

// Spies in the components' places. Each notes what reached it.
class NotificationsSpy : public NotificationPlugin {
  public:
    using NotificationPlugin::NotificationPlugin;
    void present(const NetworkPacket& packet, const std::string& id, const std::string& name,
                 const std::shared_ptr<Device>& icons) override {
        presented.push_back(packet.type + " " + id + " " + name + (icons ? " icons" : ""));
    }
    void announce(const std::filesystem::path& file, const std::shared_ptr<Device>&) override {
        announced.push_back(file);
    }
    std::vector<std::string> presented;
    std::vector<std::filesystem::path> announced;
};

class BridgeSpy : public BrowserBridge {
  public:
    // Never listens: the real one would publish into the user's data folder.
    void start() override {}
    void broadcast(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

class WindowSpy : public ScreenWindowController {
  public:
    using ScreenWindowController::ScreenWindowController;
    void show() override { ++shows; }
    void fit(PixelSize size) override { fits.push_back(size); }
    void showUnasked() override { ++unasked; }
    int shows = 0;
    int unasked = 0;
    std::vector<PixelSize> fits;
};

class DesktopWindowSpy : public RemoteDesktopWindowController {
  public:
    using RemoteDesktopWindowController::RemoteDesktopWindowController;
    void show() override { ++shows; }
    void fit(PixelSize size) override { fits.push_back(size); }
    void showUnasked() override { ++unasked; }
    int shows = 0;
    int unasked = 0;
    std::vector<PixelSize> fits;
};

class TvSpy : public PlayOnTvModel {
  public:
    explicit TvSpy(std::shared_ptr<MainQueue> main) : PlayOnTvModel(std::move(main), false) {}
    void play(const std::string& url, const std::string&, const std::string& mime,
              const TvRenderer& tv) override {
        played.push_back(url + " " + mime + " " + tv.id);
    }
    std::vector<std::string> played;
};

class CompanionSpy : public BrowserCompanion {
  public:
    using BrowserCompanion::BrowserCompanion;
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

class InputSpy : public InputSharePlugin {
  public:
    using InputSharePlugin::InputSharePlugin;
    bool allowsControl() const override { return allowed; }
    bool allowed = false;
};

class MessagesSpy : public MessagesStore {
  public:
    void ingest(const std::vector<SmsMessage>& messages, const std::string& from) override {
        ingested.emplace_back(messages.size(), from);
    }
    std::vector<std::pair<size_t, std::string>> ingested;
};

// Notes, when started, which callbacks the wiring had set by then.
class ShareStartSpy : public NotificationSharePlugin {
  public:
    using NotificationSharePlugin::NotificationSharePlugin;
    void start() override { atStart = probe ? probe() : std::vector<bool>{}; }
    std::function<std::vector<bool>()> probe;
    std::vector<bool> atStart;
};

class ShareRestoreSpy : public SharePlugin {
  public:
    using SharePlugin::SharePlugin;
    void restore() override { fileCallbackSet = bool(onFileReceived); }
    bool fileCallbackSet = false;
};

class WiringFixture {
  public:
    WiringFixture() {
        app.env.now = [this] { return clock; };
        app.env.customize = [this](AppComponents& c) {
            c.notifications = notifications =
                std::make_shared<NotificationsSpy>(c.connected, nullptr, app.folder / "icons");
            c.screenWindow = window = std::make_shared<WindowSpy>(c.screen);
            c.desktopWindow = desktopWindow = std::make_shared<DesktopWindowSpy>(c.desktop);
            c.playOnTv = tvs = std::make_shared<TvSpy>(app.queue);
            c.browsers = browsers = std::make_shared<CompanionSpy>(c.connected, c.share);
            browsers->bridge = bridge;
            c.inputShare = input = std::make_shared<InputSpy>(c.connected, app.queue, app.defaults);
            c.messages = messages = std::make_shared<MessagesSpy>();
            c.notificationShare = shareStart = std::make_shared<ShareStartSpy>(c.connected);
            c.share = share = std::make_shared<ShareRestoreSpy>(c.share->folder, c.share->store);
            components = &c;
            shareStart->probe = [this] {
                auto& c = *components;
                return std::vector<bool>{bool(c.battery->onChange), bool(c.connectivity->onChange),
                                         bool(c.notificationShare->onAccessChange),
                                         bool(c.inputShare->onChange)};
            };
        };
    }
    // The link starts on a worker and posts back when it runs; let that
    // land first, so what a test counts on the queue is its own doing.
    AppModel& model() {
        if (!app.model) {
            app.make();
            EXPECT_TRUE(app.runUntil([&] { return !app.model->isLinking(); }));
        }
        return *app.model;
    }
    std::shared_ptr<Device> connect(const test::FakeDeviceSetup& setup) {
        fakes.push_back(std::make_unique<FakeDevice>(setup));
        model().components().connected->insert(fakes.back()->device);
        return fakes.back()->device;
    }
    // Fires `report` on another thread, as a link would.
    void fromLinkThread(const std::function<void()>& report) { std::thread(report).join(); }

    test::AppHarness app;
    std::chrono::system_clock::time_point clock{std::chrono::seconds(1'800'000'000)};
    AppComponents* components = nullptr;
    std::shared_ptr<NotificationsSpy> notifications;
    std::shared_ptr<WindowSpy> window;
    std::shared_ptr<DesktopWindowSpy> desktopWindow;
    std::shared_ptr<TvSpy> tvs;
    std::shared_ptr<CompanionSpy> browsers;
    std::shared_ptr<BridgeSpy> bridge = std::make_shared<BridgeSpy>();
    std::shared_ptr<InputSpy> input;
    std::shared_ptr<MessagesSpy> messages;
    std::shared_ptr<ShareStartSpy> shareStart;
    std::shared_ptr<ShareRestoreSpy> share;
    std::vector<std::unique_ptr<FakeDevice>> fakes;
};

// ---------------------------------------------------------------- order

TEST(PluginWiringOrder, NotificationShareStartsRightAfterItsOwnCallback) {
    WiringFixture f;
    f.model();
    // Battery, connectivity and its own report are set; input share is not yet.
    EXPECT_EQ(f.shareStart->atStart, (std::vector<bool>{true, true, true, false}));
    EXPECT_TRUE(f.share->fileCallbackSet);
}

// ---------------------------------------------------------------- reports hop

TEST(PluginWiringReports, EachReportLandsOnTheMainQueueNotOnTheCallersThread) {
    struct Case {
        const char* what;
        std::function<void(const AppComponents&)> fire;
        std::function<bool(AppModel&)> landed;
    } cases[] = {
        {"clipboard", [](const auto& c) { c.clipboard->onSync(); },
         [](AppModel& m) { return m.clipboardSyncedAt->has_value(); }},
        {"notification access", [](const auto& c) { c.notificationShare->onAccessChange(true); },
         [](AppModel& m) { return *m.canReadNotifications; }},
        {"screen viewer", [](const auto& c) { c.screenHost->onChange(std::string("peer")); },
         [](AppModel& m) { return *m.screenViewer == "peer"; }},
        {"input share", [](const auto& c) { c.inputShare->onChange(); },
         [](AppModel& m) { return *m.inputEdgesVersion == 1; }},
        {"nearby", [](const auto& c) { c.nearby->onNearby(true); },
         [](AppModel& m) { return *m.phoneNearby; }},
        {"notification shown", [](const auto& c) { c.notifications->onShown(); },
         [](AppModel& m) { return *m.notificationsToday == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WiringFixture f;
        auto& model = f.model();
        f.app.queue->runPending();
        f.fromLinkThread([&] { c.fire(model.components()); });
        EXPECT_FALSE(c.landed(model));
        f.app.queue->runPending();
        EXPECT_TRUE(c.landed(model));
    }
}

TEST(PluginWiringReports, ClipboardSyncIsStampedWithTheModelsClock) {
    WiringFixture f;
    auto& model = f.model();
    model.components().clipboard->onSync();
    f.app.queue->runPending();
    EXPECT_EQ(*model.clipboardSyncedAt, f.clock);
}

TEST(PluginWiringReports, TableChangesRepublishTheDevices) {
    WiringFixture f;
    f.connect({.id = kPhone, .name = "Pixel"});
    auto& model = f.model();
    const auto& c = model.components();
    int publishes = 0;
    model.devices.observe([&](const auto&) { ++publishes; });
    for (auto* report : {&c.battery->onChange, &c.connectivity->onChange, &c.locations->onChange,
                         &c.mediaPlugin->onChange}) {
        f.fromLinkThread([&] { (*report)(); });
    }
    EXPECT_EQ(publishes, 0);
    f.app.queue->runPending();
    EXPECT_EQ(publishes, 4);
}

TEST(PluginWiringReports, ContactsCountOnlyFromThePhoneTheStoreFollows) {
    WiringFixture f;
    auto& model = f.model();
    f.messages->attach(kPhone);
    std::vector<PhoneContact> contacts(2);
    model.components().contacts->onContacts(contacts, kOther);
    f.app.queue->runPending();
    EXPECT_TRUE(f.messages->contacts->empty());
    model.components().contacts->onContacts(contacts, kPhone);
    f.app.queue->runPending();
    EXPECT_EQ(f.messages->contacts->size(), 2u);
}

TEST(PluginWiringReports, MessagesGoToTheStore) {
    WiringFixture f;
    auto& model = f.model();
    model.components().sms->onMessages(std::vector<SmsMessage>(3), kPhone);
    EXPECT_TRUE(f.messages->ingested.empty());
    f.app.queue->runPending();
    EXPECT_EQ(f.messages->ingested, (std::vector<std::pair<size_t, std::string>>{{3, kPhone}}));
}

TEST(PluginWiringReports, OnlyLoudNotificationsWithACodeReachTheBrowsers) {
    struct Case {
        bool silent;
        std::string text;
        bool sent;
    } cases[] = {
        {false, "Your code is 483920", true},
        {true, "Your code is 483920", false},
        {false, "See you at noon", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + (c.silent ? " silent" : ""));
        WiringFixture f;
        auto& model = f.model();
        PhoneNotification note;
        note.appName = "Bank";
        note.title = "Sign in";
        note.text = c.text;
        note.silent = c.silent;
        // Answered on the caller's thread, no hop.
        f.fromLinkThread([&] { model.components().notifications->onArrived(note, "Pixel"); });
        std::vector<std::string> expected;
        if (c.sent) expected.push_back(BrowserEvents::code("483920", "Bank", "Pixel"));
        EXPECT_EQ(f.bridge->lines, expected);
    }
}

TEST(PluginWiringReports, RelayedNotificationsShowUnderThePhoneAndTheRelayingComputer) {
    WiringFixture f;
    auto& model = f.model();
    Relay::Message message{kPhone, "Pixel", NetworkPacket(PacketType::notification)};
    f.fromLinkThread([&] { model.components().relay->onRelayed(message, "Desk"); });
    EXPECT_EQ(f.notifications->presented,
              std::vector<std::string>{"kdeconnect.notification " + kPhone + " Pixel via Desk"});
    // Anything else is neither shown nor queued.
    Relay::Message other{kPhone, "Pixel", NetworkPacket("kdeconnect.ping")};
    model.components().relay->onRelayed(other, "Desk");
    EXPECT_EQ(f.notifications->presented.size(), 1u);
    EXPECT_EQ(f.app.queue->runPending(), 0u);
}

TEST(PluginWiringReports, ReceivedFilesAreAnnounced) {
    WiringFixture f;
    auto& model = f.model();
    model.components().share->onFileReceived("/tmp/a.jpg", nullptr);
    EXPECT_EQ(f.notifications->announced, std::vector<std::filesystem::path>{"/tmp/a.jpg"});
}

// ---------------------------------------------------------------- screens

// A stream is the device's doing: its window shows without the keyboard,
// whether the user asked for the share or not.
TEST(PluginWiringScreens, JpegOpensTheDesktopAndAnyOtherCodecTheMirror) {
    for (std::string codec : {"jpeg", "h264", "vp9"}) {
        SCOPED_TRACE(codec);
        WiringFixture f;
        auto device = f.connect({.id = kPhone, .name = "Pixel"});
        auto& model = f.model();
        Screen::Info info;
        info.codec = codec;
        info.platform = "linux";
        model.components().screenPlugin->onStarted(device, info);
        f.app.queue->runPending();
        bool desktop = codec == "jpeg";
        EXPECT_EQ(f.desktopWindow->unasked, desktop ? 1 : 0);
        EXPECT_EQ(f.window->unasked, desktop ? 0 : 1);
        EXPECT_EQ(f.desktopWindow->shows + f.window->shows, 0) << "taking the keyboard";
        const auto& c = model.components();
        EXPECT_EQ(desktop ? c.desktop->deviceId : c.screen->deviceId, kPhone);
    }
}

TEST(PluginWiringScreens, EndedTouchesOnlyTheViewerOfThatDeviceAndNeverAnIdleOne) {
    struct Case {
        ScreenPhase before;
        std::string viewing, ended;
        ScreenPhase after;
    } cases[] = {
        {ScreenPhase::live, kPhone, kPhone, ScreenPhase::ended},
        {ScreenPhase::waiting, kPhone, kPhone, ScreenPhase::ended},
        {ScreenPhase::live, kPhone, kOther, ScreenPhase::live},
        {ScreenPhase::idle, kPhone, kPhone, ScreenPhase::idle},
    };
    for (const auto& c : cases) {
        WiringFixture f;
        auto& model = f.model();
        const auto& comps = model.components();
        for (auto phase : {&comps.screen->phase, &comps.desktop->phase}) *phase = c.before;
        comps.screen->deviceId = comps.desktop->deviceId = c.viewing;
        comps.screenPlugin->onEnded(c.ended);
        f.app.queue->runPending();
        EXPECT_EQ(*comps.screen->phase, c.after);
        EXPECT_EQ(*comps.desktop->phase, c.after);
    }
}

TEST(PluginWiringScreens, VideoSizesWithAnEmptySideLeaveTheWindowAlone) {
    WiringFixture f;
    auto& model = f.model();
    auto& video = model.components().screen->videoSize;
    for (PixelSize size : {PixelSize{0, 1080}, PixelSize{1920, 0}, PixelSize{1080, 2400}})
        video = size;
    EXPECT_TRUE(f.window->fits.empty());
    f.app.queue->runPending();
    EXPECT_EQ(f.window->fits, (std::vector<PixelSize>{{1080, 2400}}));
}

TEST(PluginWiringScreens, RepeatedDesktopSizesAreDroppedBeforeTheHop) {
    WiringFixture f;
    auto& model = f.model();
    auto& picture = model.components().desktop->picture;
    auto sized = [](int width, int height) {
        auto p = std::make_shared<Picture>();
        p->width = width;
        p->height = height;
        return std::shared_ptr<const Picture>(p);
    };
    picture = sized(1280, 800);
    picture = sized(1280, 800);
    picture = nullptr;
    picture = sized(1280, 800);
    EXPECT_EQ(f.app.queue->runPending(), 3u);
    EXPECT_EQ(f.desktopWindow->fits, (std::vector<PixelSize>{{1280, 800}, {0, 0}, {1280, 800}}));
}

TEST(PluginWiringScreens, ScreenShareFollowsTheInputSetting) {
    WiringFixture f;
    auto& model = f.model();
    EXPECT_FALSE(model.components().screenHost->allows());
    f.input->allowed = true;
    EXPECT_TRUE(model.components().screenHost->allows());
}

// ---------------------------------------------------------------- browsers and TVs

TEST(PluginWiringBrowsers, PlayOnTvNeedsAKnownTvAndDefaultsTheType) {
    WiringFixture f;
    auto& model = f.model();
    f.tvs->tvs = {TvRenderer("tv-1", "Living room", "http://192.0.2.1/av")};
    const auto& play = model.components().browsers->playOnTv;
    EXPECT_FALSE(play("tv-9", "http://v/a.mp4", "A", std::nullopt));
    EXPECT_TRUE(f.tvs->played.empty());
    EXPECT_TRUE(play("tv-1", "http://v/a.mp4", "A", std::nullopt));
    EXPECT_TRUE(play("tv-1", "http://v/b.webm", "B", std::string("video/webm")));
    EXPECT_EQ(f.tvs->played, (std::vector<std::string>{"http://v/a.mp4 video/mp4 tv-1",
                                                       "http://v/b.webm video/webm tv-1"}));
}

TEST(PluginWiringBrowsers, EveryTvListAssignmentRefreshesTheBrowsersOnTheMainQueue) {
    WiringFixture f;
    f.model();
    f.app.queue->runPending();
    int before = f.browsers->refreshes;
    f.tvs->tvs = std::vector<TvRenderer>{};
    f.tvs->tvs = std::vector<TvRenderer>{};
    EXPECT_EQ(f.browsers->refreshes, before);
    f.app.queue->runPending();
    EXPECT_EQ(f.browsers->refreshes, before + 2);
}

// ---------------------------------------------------------------- answers

TEST(PluginWiringAnswers, SendsGoToTheConnectedDeviceOrAnswerFalse) {
    WiringFixture f;
    f.connect({.id = kPhone, .name = "Pixel"});
    auto& model = f.model();
    const auto& c = model.components();
    NetworkPacket ping("kdeconnect.ping");
    EXPECT_TRUE(c.screen->send(kPhone, ping));
    EXPECT_TRUE(c.desktop->send(kPhone, ping));
    EXPECT_FALSE(c.screen->send(kOther, ping));
    // Call audio follows the primary phone once published.
    EXPECT_FALSE(c.callAudio->send(ping));
    model.publish();
    EXPECT_TRUE(c.callAudio->send(ping));
    EXPECT_TRUE(c.photos->send(ping));
    EXPECT_TRUE(c.messages->send(ping));
    // Five pings, and the messages store's two requests on attaching.
    EXPECT_EQ(f.fakes[0]->channel->sent().size(), 7u);
}

TEST(PluginWiringAnswers, OnceTheModelIsGoneReportsDoNothingAndAnswersAreFalse) {
    WiringFixture f;
    f.connect({.id = kPhone, .name = "Pixel"});
    auto& model = f.model();
    model.publish();
    // The link start posts back to the queue; let it land before the model goes.
    ASSERT_TRUE(f.app.runUntil([&] { return !model.isLinking(); }));
    AppComponents c = model.components();
    // What went out before, the messages store's requests among them.
    const size_t sentBefore = f.fakes[0]->channel->sent().size();
    f.app.dropModel();

    NetworkPacket ping("kdeconnect.ping");
    EXPECT_FALSE(c.notifications->send(kPhone, ping));
    EXPECT_FALSE(c.screen->send(kPhone, ping));
    EXPECT_FALSE(c.desktop->send(kPhone, ping));
    EXPECT_FALSE(c.callAudio->send(ping));
    EXPECT_FALSE(c.photos->send(ping));
    EXPECT_FALSE(c.messages->send(ping));
    EXPECT_FALSE(c.browsers->playOnTv("tv", "u", "t", std::nullopt));
    EXPECT_EQ(c.browsers->phone(std::nullopt), nullptr);
    EXPECT_EQ(f.fakes[0]->channel->sent().size(), sentBefore);

    c.battery->onChange();
    c.clipboard->onSync();
    c.nearby->onAnswer(Nearby::Answer{kPhone, {"127.0.0.1"}, 1716});
    c.calls->onState(Call::State{CallEvent::ringing, "1", {}, {}, false}, f.fakes[0]->device);
    c.screen->videoSize = PixelSize{10, 10};
    c.relay->onRelayed({kPhone, "Pixel", NetworkPacket(PacketType::notification)}, "Desk");
    f.app.queue->runPending();
    EXPECT_TRUE(f.window->fits.empty());
    EXPECT_TRUE(f.notifications->presented.empty());
}

}  // namespace
}  // namespace plugin_wiring_tests
}  // namespace pontil
