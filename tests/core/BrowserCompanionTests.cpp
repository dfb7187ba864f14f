// The browser companion with its real bridge: the greeting and the state
// broadcasts, the answers to calls, texts and play-on-TV requests, the
// browsers' players and the commands for them, and the core's code and call
// events, seen by host-program clients over loopback.
#include <gtest/gtest.h>

#include "PontilKit/messages/Call.h"
#include "PontilKit/messages/PhoneNotification.h"
#include "PontilKit/messages/SmsMessage.h"
#include "tests/core/BrowserTestSupport.h"
#include "tests/support/ChildReport.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using test::BrowserLineClient;
using test::field;

// A companion of its own over a manual main queue, whose state the test
// sets; nothing else of the application around it.
class CompanionAlone {
  public:
    CompanionAlone() {
        BrowserCompanion::Options options;
        options.main = queue;
        options.temporary = folder.path();
        options.bridge.endpointFile = folder.path() / "endpoint.json";
        companion = std::make_shared<BrowserCompanion>(
            std::make_shared<DeviceRegistry>(),
            std::make_shared<SharePlugin>(folder.path() / "in",
                                          std::make_shared<TransferStore>(folder / "t.json")),
            options);
        companion->state = [this] { return current; };
        companion->mediaChanged = [this] { ++mediaChanges; };
        current.status = std::string(BrowserState::ready);
        current.computer = "Desk";
        current.platform = "macos";
    }
    std::unique_ptr<BrowserLineClient> connect() { return clients.connect(*companion->bridge); }
    // Waits until the players reported so far are in the store.
    bool settle(size_t players) {
        auto end = std::chrono::steady_clock::now() + 30s;
        while (companion->media->players().size() != players) {
            if (std::chrono::steady_clock::now() > end) return false;
            queue->waitForDue(5ms);
            queue->runPending();
        }
        return true;
    }

    test::TempFolder folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    test::BrowserClients clients{queue};
    std::shared_ptr<BrowserCompanion> companion;
    BrowserState current;
    std::atomic<int> mediaChanges{0};
};

std::string mediaLine(const std::vector<std::string>& sites, const std::string& ids = "p") {
    JSONArray players;
    for (size_t i = 0; i < sites.size(); ++i)
        players.push_back(JSONValue(JSONObject{{"id", JSONValue(ids + std::to_string(i))},
                                               {"site", JSONValue(sites[i])},
                                               {"playing", JSONValue(true)}}));
    return BrowserEvents::encode({{"type", JSONValue("media")}, {"players", JSONValue(players)}});
}

TEST(BrowserCompanionState, EveryConnectionIsGreetedAndOnlyChangesAreBroadcast) {
    CompanionAlone t;
    t.companion->bridge->start();
    // Before the first refresh.
    auto early = t.connect();
    const auto first = BrowserEvents::state(t.current);
    EXPECT_EQ(t.clients.next(*early), first);
    t.companion->refresh();
    EXPECT_EQ(t.clients.next(*early), first);
    t.companion->refresh();
    EXPECT_TRUE(t.clients.quiet(*early, 200ms));

    // Later, nothing having changed: still the state first.
    auto late = t.connect();
    EXPECT_EQ(t.clients.next(*late), first);

    t.current.devices.push_back({"a/b", "Pixel / 7", "phone", true, false});
    t.companion->refresh();
    const auto second = BrowserEvents::state(t.current);
    EXPECT_NE(second.find(R"("name":"Pixel / 7")"), std::string::npos) << second;
    EXPECT_EQ(t.clients.next(*early), second);
    EXPECT_EQ(t.clients.next(*late), second);
}

TEST(BrowserCompanionState, WithoutAStateNoGreetingAndNoBroadcast) {
    CompanionAlone t;
    t.companion->state = nullptr;
    t.companion->bridge->start();
    auto client = t.connect();
    t.companion->refresh();
    EXPECT_TRUE(t.clients.quiet(*client, 200ms));
}

TEST(BrowserCompanionMedia, PlayersAreNamedByTheirBrowserAndLeaveWithIt) {
    CompanionAlone t;
    t.companion->bridge->start();
    auto first = t.connect();
    auto second = t.connect();
    t.clients.next(*first);
    t.clients.next(*second);

    ASSERT_TRUE(first->writeLine(mediaLine({"Radio"})));
    ASSERT_TRUE(t.settle(1));
    EXPECT_EQ(t.companion->media->players()[0].name, "Radio on Browser");
    ASSERT_TRUE(first->writeLine(R"({"type":"hello","browser":"Firefox"})"));
    // New players: a player keeps the name it was first given.
    ASSERT_TRUE(first->writeLine(mediaLine({"Radio", "Talk"}, "q")));
    // The two browsers' lines come on two connections: the first one's land
    // first, so the list's order is known.
    ASSERT_TRUE(t.settle(2));
    ASSERT_TRUE(second->writeLine(R"({"type":"hello","browser":"Chromium"})"));
    ASSERT_TRUE(second->writeLine(mediaLine({"News"})));
    ASSERT_TRUE(t.settle(3));
    std::vector<std::string> names;
    for (const auto& player : t.companion->media->players()) names.push_back(player.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Radio on Firefox", "Talk on Firefox",
                                               "News on Chromium"}));
    // No result for hello or media, even with an id.
    ASSERT_TRUE(first->writeLine(R"({"type":"hello","browser":"Firefox","id":"9"})"));
    EXPECT_TRUE(t.clients.quiet(*first, 200ms));

    // A command reaches the player's own browser only.
    const int changes = t.mediaChanges;
    EXPECT_TRUE(t.companion->control(MediaRequest::command("Talk on Firefox", MediaAction::next)));
    EXPECT_EQ(t.clients.next(*first),
              BrowserEvents::control("q1", MediaAction::next, std::nullopt));
    EXPECT_TRUE(t.companion->control(MediaRequest("News on Chromium")));
    EXPECT_EQ(t.clients.next(*second), R"({"player":"p0","type":"control"})");
    EXPECT_TRUE(t.companion->control(MediaRequest::seek("News on Chromium", 61'000)));
    EXPECT_EQ(t.clients.next(*second), R"({"player":"p0","seekTo":61000,"type":"control"})");
    EXPECT_FALSE(t.companion->control(MediaRequest::command("Spotify", MediaAction::play)));
    EXPECT_FALSE(t.companion->control(MediaRequest()));
    EXPECT_TRUE(t.clients.quiet(*first, 100ms));

    // Closing one browser drops its players only, with one change.
    first.reset();
    ASSERT_TRUE(t.settle(1));
    EXPECT_EQ(t.companion->media->players()[0].name, "News on Chromium");
    EXPECT_TRUE(t.clients.quiet(*second, 100ms));
    EXPECT_EQ(t.mediaChanges, changes + 1);
}

TEST(BrowserCompanionRequests, PlayOnTvAnswersByTheTvsFoundAndOnlyWithAnId) {
    test::BrowserOverLoopback t({.connected = false});
    auto client = t.greeted();
    t.tvs = {TvRenderer("tv-1", "Living room", "http://127.0.0.1:1/av")};
    t.model().components().playOnTv->search();
    // The TV's arrival reached the browser.
    auto stateLine = t.next(*client).value_or("");
    EXPECT_EQ(field(stateLine, "tvs"), R"([{"id":"tv-1","name":"Living room"}])");

    ASSERT_TRUE(client->writeLine(
        R"({"type":"playOnTv","id":"a","tv":"tv-gone","url":"https://example.com/v.mp4"})"));
    EXPECT_EQ(t.next(*client), BrowserEvents::result("a", false, "tvGone"));
    ASSERT_TRUE(client->writeLine(
        R"({"type":"playOnTv","tv":"tv-gone","url":"https://example.com/v.mp4"})"));
    EXPECT_TRUE(t.clients.quiet(*client, 200ms));
}

TEST(BrowserCompanionState, APairingAndADisconnectAreBroadcastToEveryBrowser) {
    test::BrowserOverLoopback t({.connected = false});
    auto first = t.greeted();
    auto second = t.greeted();
    t.connectPeer();
    for (auto* client : {first.get(), second.get()}) {
        auto line = t.next(*client).value_or("");
        EXPECT_NE(field(line, "devices").find(t.peer.id), std::string::npos) << line;
    }
    // The phone going away: both browsers hear the list without it.
    ASSERT_EQ(t.peer.devices().size(), 1u);
    t.peer.devices().at(0)->link()->close("test");
    for (auto* client : {first.get(), second.get()}) {
        auto line = t.next(*client).value_or("");
        EXPECT_EQ(field(line, "type"), "state") << line;
        EXPECT_EQ(field(line, "devices"), "[]") << line;
    }
}

TEST(BrowserCompanionRequests, CallsGoToThePrimaryPhoneAndFailOfflineWithoutOne) {
    test::BrowserOverLoopback t;
    auto client = t.greeted();
    ASSERT_TRUE(client->writeLine(R"({"type":"call","id":"1","number":"+1 (555) 010-0"})"));
    EXPECT_EQ(t.result(*client), BrowserEvents::result("1", true));
    auto calls = t.arrived(PacketType::callRequest, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Call::request(calls[0])->number, "+15550100");

    ASSERT_TRUE(client->writeLine(R"({"type":"call","id":"2","number":"5550100","device":""})"));
    EXPECT_EQ(t.result(*client), BrowserEvents::result("2", false, "offline"));
    ASSERT_TRUE(client->writeLine(R"({"type":"text","id":"3","number":"5550100","body":"hi",)"
                                  R"("device":""})"));
    EXPECT_EQ(t.result(*client), BrowserEvents::result("3", false, "offline"));

    ASSERT_TRUE(client->writeLine(R"({"type":"text","id":"4","number":"5550100","body":"hi"})"));
    EXPECT_EQ(t.result(*client), BrowserEvents::result("4", true));
    auto texts = t.arrived(Sms::send({"5550100"}, "hi").type, 1);
    ASSERT_EQ(texts.size(), 1u);
    auto request = Sms::sendRequest(texts[0]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->body, "hi");
    EXPECT_EQ(t.arrivedNow(PacketType::callRequest), 1u);
}

TEST(BrowserCompanionRequests, ACallIsOkWhenThePhoneIsFoundEvenIfItRefusesTheDial) {
    test::BrowserOverLoopback t;
    auto client = t.greeted();
    // The phone reports features without calls: the dial request is never
    // sent, yet a target was found, which is all the answer says.
    ASSERT_EQ(t.peer.devices().size(), 1u);
    ASSERT_TRUE(
        t.peer.devices().at(0)->send(PhoneFeatures::of({PhoneFeature::clipboard}).toPacket()));
    auto phone = t.model().components().connected->device(t.peer.id);
    ASSERT_TRUE(phone);
    ASSERT_TRUE(t.app.runUntil([&] { return phone->features() != PhoneFeatures::all(); }));
    ASSERT_TRUE(client->writeLine(R"({"type":"call","id":"1","number":"5550100"})"));
    EXPECT_EQ(t.result(*client), BrowserEvents::result("1", true));
    ASSERT_TRUE(client->writeLine(
        R"({"type":"call","id":"2","number":"5550100","device":"0123456789abcdef0123456789abcdef"})"));
    EXPECT_EQ(t.result(*client), BrowserEvents::result("2", true));
    // A text the phone refuses is "offline", as the text's answer follows the send.
    ASSERT_TRUE(client->writeLine(R"({"type":"text","id":"3","number":"5550100","body":"hi"})"));
    EXPECT_EQ(t.result(*client), BrowserEvents::result("3", false, "offline"));
    EXPECT_EQ(t.arrivedNow(PacketType::callRequest), 0u);
    EXPECT_FALSE(t.model().call->has_value());
}

TEST(BrowserCompanionRequests, AnUnpairedPhoneIsOfflineAndNothingIsDialled) {
    test::BrowserOverLoopback t({.paired = false});
    auto client = t.greeted();
    ASSERT_TRUE(client->writeLine(R"({"type":"call","id":"1","number":"5550100",)"
                                  R"("device":"0123456789abcdef0123456789abcdef"})"));
    EXPECT_EQ(t.next(*client), BrowserEvents::result("1", false, "offline"));
    ASSERT_TRUE(client->writeLine(R"({"type":"call","number":"5550100"})"));
    EXPECT_TRUE(t.clients.quiet(*client, 200ms));
    EXPECT_EQ(t.arrivedNow(PacketType::callRequest), 0u);
}

TEST(BrowserCompanionEvents, CodesAndCallsReachEveryBrowser) {
    test::BrowserOverLoopback t;
    auto client = t.greeted();
    const auto& c = t.model().components();
    PhoneNotification note;
    note.id = "n1";
    note.appName = "Bank";
    note.title = "Sign-in";
    note.text = "Your code is 482913";
    c.notifications->onArrived(note, "Pixel");
    EXPECT_EQ(t.next(*client), BrowserEvents::code("482913", "Bank", "Pixel"));

    c.calls->onState(Call::State{CallEvent::ringing, "5550100", std::nullopt, std::nullopt, false},
                     c.connected->device(t.peer.id));
    EXPECT_EQ(t.next(*client), BrowserEvents::call(true));
}

// The default temporary folder is made at start, before any setting is
// read: a $TMPDIR that names no folder falls back to /tmp instead of
// ending the program.
TEST(BrowserCompanionOptions, ATemporaryFolderVariableThatNamesNoFolderFallsBack) {
    test::TempFolder folder;
    test::writeFile(folder / "a-file", "x");
    const struct {
        const char* what;
        std::filesystem::path variable;
        std::filesystem::path expected;
    } cases[] = {
        {"a folder", folder.path(), folder.path()},
        {"nothing there", folder / "missing", "/tmp"},
        {"a file", folder / "a-file", "/tmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::reportFromChild([&] {
                      ::setenv("TMPDIR", c.variable.c_str(), 1);
                      return BrowserCompanion::Options().temporary.string();
                  }),
                  c.expected.string())
            << c.what;
    }
}

}  // namespace
}  // namespace pontil
