// The notification plugin on a recording centre: what a phone's
// notification becomes, the categories behind its buttons, what each
// response sends back or hands to the application, and the local alerts.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "Pontil/comms/NotificationPlugin.h"
#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/fake/RecordingNotifications.h"
#include "tests/comms/SharePeers.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

constexpr const char* kPhoneId = "phone1";
constexpr const char* kPhoneName = "Pixel";

PontDrop::Offer offerOf(const std::string& id) {
    PontDrop::Offer offer;
    offer.id = id;
    return offer;
}

struct Sent {
    std::string deviceId;
    NetworkPacket packet;
};

// A plugin over a recording centre, with every send and callback recorded.
class NotificationPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plugin = std::make_shared<NotificationPlugin>(std::make_shared<DeviceRegistry>(), center,
                                                      icons.path());
        plugin->log = Log("notifications", logs);
        plugin->send = [this](const std::string& id, const NetworkPacket& packet) {
            std::lock_guard guard(lock);
            sent.push_back({id, packet});
            return sendSucceeds;
        };
        plugin->onShown = [this] { ++shownCount; };
        plugin->onArrived = [this](const PhoneNotification& note, const std::string& phone) {
            std::lock_guard guard(lock);
            arrived.push_back(note.id + "@" + phone);
        };
        plugin->answerPontDrop = [this](const std::string& id, bool accept) {
            calls.push_back((accept ? "accept " : "decline ") + id);
        };
        plugin->openPanel = [this] { calls.push_back("panel"); };
        plugin->openFile = [this](const std::filesystem::path& f) {
            calls.push_back("open " + f.string());
        };
        plugin->revealFile = [this](const std::filesystem::path& f) {
            calls.push_back("reveal " + f.string());
        };
        plugin->dial = [this](const std::string& number) { calls.push_back("dial " + number); };
    }

    static NetworkPacket note(const std::string& id, const std::string& title,
                              const std::string& text, JSONObject extra = {}) {
        JSONObject body{{"id", id}, {"appName", "Chat"}, {"title", title}, {"text", text}};
        for (auto& [key, value] : extra) body[key] = value;
        return NetworkPacket(PacketType::notification, body);
    }
    static JSONValue titles(std::initializer_list<const char*> names) {
        JSONArray list;
        for (auto name : names) list.emplace_back(name);
        return list;
    }
    void present(const NetworkPacket& packet) {
        plugin->present(packet, kPhoneId, kPhoneName, nullptr);
    }
    std::string key(const std::string& id) { return std::string(kPhoneId) + "/" + id; }

    std::vector<Sent> takeSent() {
        std::lock_guard guard(lock);
        return std::exchange(sent, {});
    }

    test::TempFolder icons;
    std::shared_ptr<RecordingNotifications> center = std::make_shared<RecordingNotifications>();
    std::shared_ptr<CapturingLogSink> logs = std::make_shared<CapturingLogSink>();
    std::shared_ptr<NotificationPlugin> plugin;
    std::mutex lock;
    std::vector<Sent> sent;
    bool sendSucceeds = true;
    std::vector<std::string> arrived;
    std::vector<std::string> calls;
    std::atomic<int> shownCount{0};
};

TEST_F(NotificationPluginTest, RegistersTheFixedCategoriesOnceAtStart) {
    auto registrations = center->registrations();
    ASSERT_EQ(registrations.size(), 1u);
    using Kind = NotificationButton::Kind;
    struct Case {
        const char* id;
        std::vector<NotificationButton> buttons;
        bool reportsDismiss;
    } cases[] = {
        {"phone.notification", {}, true},
        {"phone.notification.reply",
         {{"reply", "Reply", Kind::textInput, "Send", "Message"}},
         true},
        {"phone.call.missed", {{"callBack", "Call back"}}, false},
        {"pontdrop.ask", {{"accept", "Accept"}, {"decline", "Decline", Kind::destructive}}, true},
        // The file manager's name is the desktop's, not the original platform's.
        {"phone.file", {{"showInFinder", "Show in Files"}}, false},
    };
    ASSERT_EQ(registrations[0].size(), std::size(cases));
    for (const auto& c : cases) {
        auto category = center->category(c.id);
        ASSERT_TRUE(category) << c.id;
        EXPECT_EQ(category->buttons, c.buttons) << c.id;
        EXPECT_EQ(category->reportsDismiss, c.reportsDismiss) << c.id;
    }
}

// What a phone's notification shows: the title, or the app's name when the
// phone gave none (then the subtitle is the phone alone).
TEST_F(NotificationPluginTest, ShowsTitleSubtitleAndTextAsThePhoneGaveThem) {
    struct Case {
        const char* id;
        const char* title;
        const char* shownTitle;
        const char* subtitle;
    } cases[] = {
        {"1", "Anna", "Anna", "Chat \u00b7 Pixel"},
        {"2", "", "Chat", "Pixel"},
    };
    for (const auto& c : cases) {
        present(note(c.id, c.title, "See you at 8"));
        auto shown = center->shown(key(c.id));
        ASSERT_TRUE(shown) << c.id;
        EXPECT_EQ(shown->title, c.shownTitle);
        EXPECT_EQ(shown->subtitle, c.subtitle);
        EXPECT_EQ(shown->body, "See you at 8");
        EXPECT_EQ(shown->category, "phone.notification");
        EXPECT_EQ(shown->thread, "phone1.Chat");
        EXPECT_EQ(shown->level, NotificationLevel::active);
        EXPECT_TRUE(shown->sound);
        EXPECT_FALSE(shown->image);
        EXPECT_EQ(
            shown->userInfo,
            (JSONObject{
                {"device", kPhoneId}, {"id", c.id}, {"replyId", ""}, {"actions", JSONArray{}}}));
    }
    EXPECT_EQ(shownCount, 2);
    EXPECT_EQ(arrived, (std::vector<std::string>{"1@Pixel", "2@Pixel"}));
}

// The phone sends its whole list again after every features report: what
// is unchanged is not shown again, even after the user closed it.
TEST_F(NotificationPluginTest, SameContentIsShownOnceAndAChangeReplacesIt) {
    present(note("7", "Anna", "Hi"));
    ASSERT_TRUE(center->respond(key("7"), NotificationResponse::kDismissAction));
    present(note("7", "Anna", "Hi"));
    EXPECT_EQ(center->added().size(), 1u);

    present(note("7", "Anna", "Hi there"));
    auto added = center->added();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1].request, key("7"));
    EXPECT_EQ(added[1].content.body, "Hi there");
    EXPECT_EQ(shownCount, 2);
    EXPECT_EQ(arrived.size(), 2u);

    // Another phone's notification of the same id is its own.
    plugin->present(note("7", "Anna", "Hi there"), "phone2", "Tab", nullptr);
    EXPECT_EQ(center->added().size(), 3u);
}

TEST_F(NotificationPluginTest, ACancelWithdrawsAndLetsTheSameContentShowAgain) {
    present(note("7", "Anna", "Hi"));
    present(PhoneNotification::cancelPacket("7"));
    EXPECT_FALSE(center->shown(key("7")));
    EXPECT_EQ(center->removed(), std::vector<std::string>{key("7")});
    present(note("7", "Anna", "Hi"));
    EXPECT_TRUE(center->shown(key("7")));
}

// The mirroring switch stops new notifications, never a withdrawal.
TEST_F(NotificationPluginTest, WhenDisabledOnlyWithdrawalsAreCarriedOut) {
    present(note("7", "Anna", "Hi"));
    {
        std::lock_guard guard(plugin->lock);
        plugin->enabled = false;
    }
    present(note("8", "Ben", "Yo"));
    present(PhoneNotification::cancelPacket("7"));
    EXPECT_FALSE(center->shown(key("8")));
    EXPECT_FALSE(center->shown(key("7")));
    EXPECT_EQ(center->removed(), std::vector<std::string>{key("7")});
    EXPECT_EQ(shownCount, 1);
}

TEST_F(NotificationPluginTest, ASilentNotificationGoesToTheListOnlyAndIsNotCounted) {
    present(note("s", "Backup", "Done", {{"silent", true}}));
    auto shown = center->shown(key("s"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->level, NotificationLevel::passive);
    EXPECT_FALSE(shown->sound);
    EXPECT_EQ(shownCount, 0);
}

TEST_F(NotificationPluginTest, IgnoresPacketsThatAreNoNotification) {
    present(NetworkPacket(PacketType::notification, {{"title", "no id"}}));
    present(NetworkPacket(PacketType::notification, {{"id", 5}}));
    present(NetworkPacket("kdeconnect.ping", {{"id", "1"}}));
    present(PhoneNotification::cancelPacket("never shown"));
    EXPECT_TRUE(center->added().empty());
    EXPECT_EQ(center->removed(), std::vector<std::string>{key("never shown")});
}

// Up to four of the phone's actions become buttons "action.<n>" of a
// category named after them; a second notification with the same titles
// uses that category without registering anything.
TEST_F(NotificationPluginTest, OffersTheFirstFourActionsInACategoryMadeOnce) {
    auto six = titles({"Like", "Reply all", "Mute", "Archive", "Spam", "Delete"});
    present(note("1", "Anna", "Hi", {{"actions", six}}));
    const std::string id =
        "phone.notification\x1fLike\x1fReply all\x1fMute\x1f"
        "Archive";
    auto shown = center->shown(key("1"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->category, id);
    EXPECT_EQ(shown->userInfo.at("actions"), titles({"Like", "Reply all", "Mute", "Archive"}));
    auto category = center->category(id);
    ASSERT_TRUE(category);
    EXPECT_TRUE(category->reportsDismiss);
    EXPECT_EQ(category->buttons, (std::vector<NotificationButton>{{"action.0", "Like"},
                                                                  {"action.1", "Reply all"},
                                                                  {"action.2", "Mute"},
                                                                  {"action.3", "Archive"}}));
    EXPECT_EQ(center->registrations().back().size(), 6u) << "the five fixed ones stay";

    present(
        note("2", "Ben", "Yo", {{"actions", titles({"Like", "Reply all", "Mute", "Archive"})}}));
    EXPECT_EQ(center->shown(key("2"))->category, id);
    EXPECT_EQ(center->registrations().size(), 2u);

    // With a reply id the base is the reply category and the reply button
    // follows the phone's own.
    present(note("3", "Cleo", "?", {{"actions", titles({"Like"})}, {"requestReplyId", "r3"}}));
    auto withReply = center->category("phone.notification.reply\x1fLike");
    ASSERT_TRUE(withReply);
    EXPECT_EQ(withReply->buttons,
              (std::vector<NotificationButton>{{"action.0", "Like"}, NotificationPlugin::reply()}));
    present(note("4", "Dan", "?", {{"requestReplyId", "r4"}}));
    EXPECT_EQ(center->shown(key("4"))->category, "phone.notification.reply");
    EXPECT_EQ(center->shown(key("4"))->userInfo.at("replyId"), JSONValue("r4"));
}

// What each of the user's answers to a phone notification sends back.
TEST_F(NotificationPluginTest, AnswersToAPhoneNotificationGoBackToThePhone) {
    present(note("1", "Anna", "Hi",
                 {{"actions", titles({"Like", "Mute", "Archive", "Spam", "Delete"})},
                  {"requestReplyId", "r1"}}));
    struct Case {
        const char* action;
        std::optional<std::string> text;
        std::optional<NetworkPacket> sends;
    } cases[] = {
        {NotificationResponse::kDefaultAction, std::nullopt, std::nullopt},
        {NotificationResponse::kDismissAction, std::nullopt, NotificationRequests::dismiss("1")},
        {"action.1", std::nullopt, NotificationRequests::action("1", "Mute")},
        {"action.+1", std::nullopt, NotificationRequests::action("1", "Mute")},
        {"action.3", std::nullopt, NotificationRequests::action("1", "Spam")},
        // Offered were four: the fifth action was never a button.
        {"action.4", std::nullopt, std::nullopt},
        {"action.7", std::nullopt, std::nullopt},
        {"action.", std::nullopt, std::nullopt},
        {"action.-1", std::nullopt, std::nullopt},
        {"action.1x", std::nullopt, std::nullopt},
        {"reply", "On my way", NotificationRequests::reply("r1", "On my way")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(center->respond(key("1"), c.action, c.text));
        auto got = takeSent();
        if (!c.sends) {
            EXPECT_TRUE(got.empty()) << c.action;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.action;
        EXPECT_EQ(got[0].deviceId, kPhoneId);
        EXPECT_EQ(got[0].packet.type, c.sends->type) << c.action;
        EXPECT_EQ(got[0].packet.body, c.sends->body) << c.action;
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(NotificationPluginTest, LogsRepliesAndPressedActionsWithTheirOutcome) {
    present(note("1", "Anna", "Hi", {{"actions", titles({"Like"})}, {"requestReplyId", "r1"}}));
    present(note("2", "Ben", "Yo"));
    sendSucceeds = false;
    center->respond(key("1"), "reply", "ok");
    center->respond(key("1"), "action.0");
    sendSucceeds = true;
    center->respond(key("1"), "action.0");
    // Typed text without a reply id is no reply.
    center->respond(key("2"), "reply", "ignored");
    EXPECT_EQ(logs->messages(LogLevel::info),
              (std::vector<std::string>{"Reply to 1 sent: false", "Pressed Like on 1: false",
                                        "Pressed Like on 1: true"}));
    EXPECT_EQ(takeSent().size(), 3u);
}

// The local alerts, as the application's other features post them.
TEST_F(NotificationPluginTest, PostsTheLocalAlerts) {
    plugin->announceMissedCall("Anna", "+49 30 1234", kPhoneId, kPhoneName);
    plugin->announce("/home/u/Downloads/IMG 1.jpg", nullptr);
    plugin->announcePontDrop(offerOf("offer-9"), "Anna's Mac", true, "IMG_1.HEIC \u00b7 2.0 MB");
    plugin->announcePontDrop(offerOf("offer-10"), "Guest", false, "Hello");
    plugin->announceNotSaved("big.bin", nullptr, "Downloads is full");
    plugin->announceNotSaved("log.txt", nullptr, "couldn't write to Downloads: Input/output error");

    struct Case {
        const char* category;
        const char* title;
        const char* subtitle;
        const char* body;
        NotificationLevel level;
        JSONObject userInfo;
        const char* request;  // a pattern
    } cases[] = {
        {"phone.call.missed",
         "Missed call",
         "Pixel",
         "Anna",
         NotificationLevel::active,
         {{"device", kPhoneId}, {"callBack", "+49 30 1234"}},
         "[0-9a-f-]{36}"},
        {"phone.file",
         "IMG 1.jpg",
         "From ",
         "Saved to Downloads",
         NotificationLevel::active,
         {{"file", "/home/u/Downloads/IMG 1.jpg"}},
         "[0-9a-f-]{36}"},
        {"pontdrop.ask",
         "Anna's Mac wants to PontDrop",
         "From a paired device",
         "IMG_1.HEIC \u00b7 2.0 MB",
         NotificationLevel::timeSensitive,
         {{"pontDrop", "offer-9"}},
         "pontdrop/offer-9"},
        {"pontdrop.ask",
         "Guest wants to PontDrop",
         "Not paired",
         "Hello",
         NotificationLevel::timeSensitive,
         {{"pontDrop", "offer-10"}},
         "pontdrop/offer-10"},
        // Nothing to pick: the recent list offers to try again.
        {"",
         "big.bin",
         "From ",
         "Downloads is full",
         NotificationLevel::active,
         {},
         "[0-9a-f-]{36}"},
        {"",
         "log.txt",
         "From ",
         "Couldn't write to Downloads: Input/output error",
         NotificationLevel::active,
         {},
         "[0-9a-f-]{36}"},
    };
    auto added = center->added();
    ASSERT_EQ(added.size(), std::size(cases));
    for (size_t i = 0; i < added.size(); ++i) {
        const auto& c = cases[i];
        const auto& content = added[i].content;
        EXPECT_TRUE(std::regex_match(added[i].request, std::regex(c.request))) << added[i].request;
        EXPECT_EQ(content.category, c.category);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.subtitle, c.subtitle);
        EXPECT_EQ(content.body, c.body);
        EXPECT_EQ(content.level, c.level);
        EXPECT_TRUE(content.sound);
        EXPECT_EQ(content.userInfo, c.userInfo);
    }
    EXPECT_NE(added[0].request, added[1].request);
    EXPECT_EQ(shownCount, 0) << "only phone notifications count";

    plugin->withdrawPontDrop("offer-9");
    EXPECT_EQ(center->removed(), std::vector<std::string>{"pontdrop/offer-9"});
}

// Files that land together from one device share one alert, replaced in
// place with their count as each lands; another device's files have their
// own; a file after that device has been quiet for a while starts a new
// alert, titled as a single file's again. A click on an alert of several
// shows the newest in the file manager instead of opening one of them.
TEST_F(NotificationPluginTest, FilesLandingTogetherFromOneDeviceShareOneAlert) {
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
    plugin->now = [clock] { return *clock; };
    test::SharePeer studio({.id = "Studio", .type = DeviceType::desktop});
    test::SharePeer laptop({.id = "Laptop", .type = DeviceType::laptop});
    const auto step = NotificationPlugin::kTogether / 2;
    auto land = [&](const test::SharePeer& from, const std::string& name) {
        plugin->announce("/d/" + name, from.device);
        *clock += step;
    };
    for (int n = 1; n <= 50; ++n) {
        land(studio, "file" + std::to_string(n) + ".bin");
        if (n == 20) land(laptop, "notes.txt");
    }
    *clock += NotificationPlugin::kTogether;
    land(studio, "late.bin");

    auto added = center->added();
    ASSERT_EQ(added.size(), 52u);
    const std::string batch = added[0].request, other = added[20].request,
                      late = added.back().request;
    std::map<std::string, int> perAlert;
    for (const auto& a : added) ++perAlert[a.request];
    EXPECT_EQ(perAlert, (std::map<std::string, int>{{batch, 50}, {other, 1}, {late, 1}}));
    struct Case {
        std::string request;
        const char* title;
        const char* subtitle;
        JSONObject userInfo;
    } cases[] = {
        {batch, "50 files", "From Studio", {{"file", "/d/file50.bin"}, {"files", int64_t(50)}}},
        {other, "notes.txt", "From Laptop", {{"file", "/d/notes.txt"}}},
        {late, "late.bin", "From Studio", {{"file", "/d/late.bin"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto shown = center->shown(c.request);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title, c.title);
        EXPECT_EQ(shown->subtitle, c.subtitle);
        EXPECT_EQ(shown->body, "Saved to Downloads");
        EXPECT_EQ(shown->category, NotificationPlugin::kFile);
        EXPECT_EQ(shown->userInfo, c.userInfo);
    }
    EXPECT_EQ(added[0].content.title, "file1.bin") << "the first file alone is named";
    EXPECT_EQ(added[1].content.title, "2 files");

    for (const auto& [request, action, call] :
         {std::tuple{batch, NotificationResponse::kDefaultAction, "reveal /d/file50.bin"},
          std::tuple{batch, "showInFinder", "reveal /d/file50.bin"},
          std::tuple{late, NotificationResponse::kDefaultAction, "open /d/late.bin"}}) {
        calls.clear();
        ASSERT_TRUE(center->respond(request, action));
        EXPECT_EQ(calls, std::vector<std::string>{call}) << action;
    }
}

// What the user picks on a local alert goes to the application's callbacks;
// nothing goes to a phone.
TEST_F(NotificationPluginTest, AnswersToLocalAlertsReachTheApplication) {
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
    plugin->now = [clock] { return *clock; };
    plugin->announcePontDrop(offerOf("o1"), "Anna", true, "x");
    plugin->announceMissedCall("Anna", "+4930", kPhoneId, kPhoneName);
    plugin->announce("/d/a.txt", nullptr);
    // The user has read the ask.
    *clock += NotificationPlugin::kAskGuard;
    auto added = center->added();
    auto call = added[1].request, file = added[2].request;
    struct Case {
        std::string request;
        const char* action;
        std::vector<std::string> calls;
    } cases[] = {
        // A click opens the panel and leaves the ask waiting.
        {"pontdrop/o1", NotificationResponse::kDefaultAction, {"panel"}},
        {"pontdrop/o1", "accept", {"accept o1"}},
        {"pontdrop/o1", "decline", {"decline o1"}},
        {"pontdrop/o1", NotificationResponse::kDismissAction, {"decline o1"}},
        {call, "callBack", {"dial +4930"}},
        {call, NotificationResponse::kDefaultAction, {"dial +4930"}},
        {call, NotificationResponse::kDismissAction, {}},
        {file, "showInFinder", {"reveal /d/a.txt"}},
        {file, NotificationResponse::kDefaultAction, {"open /d/a.txt"}},
        {file, NotificationResponse::kDismissAction, {}},
    };
    for (const auto& c : cases) {
        calls.clear();
        ASSERT_TRUE(center->respond(c.request, c.action));
        EXPECT_EQ(calls, c.calls) << c.request << " " << c.action;
    }
    EXPECT_TRUE(takeSent().empty());
}

// The server draws the ask's buttons where the pointer may rest: an Accept
// sooner than the guard time after the ask was posted accepts nothing and
// posts the ask again, which starts its time anew; Decline and a dismissal
// answer at any time, and an Accept after the guard time accepts.
TEST_F(NotificationPluginTest, AnAcceptBeforeTheAskCouldBeReadLeavesItWaiting) {
    using std::chrono::milliseconds;
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
    plugin->now = [clock] { return *clock; };
    struct Press {
        milliseconds after;  // since the previous press, or the posting
        const char* action;
        const char* call;  // empty: nothing answered, the ask posted again
        // The server put the ask on screen this long after it was posted
        // (or posted again).
        milliseconds shownAfter{0};
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
    } cases[] = {
        {"a click as it appears", {{milliseconds(300), "accept", ""}}},
        {"the guard's last moment", {{milliseconds(799), "accept", ""}}},
        {"read, then accepted", {{milliseconds(800), "accept", "accept o"}}},
        {"declined at once", {{milliseconds(0), "decline", "decline o"}}},
        {"dismissed at once",
         {{milliseconds(100), NotificationResponse::kDismissAction, "decline o"}}},
        // The ask posted again starts its time anew, then answers.
        {"a double-click, then a read click",
         {{milliseconds(100), "accept", ""},
          {milliseconds(300), "accept", ""},
          {milliseconds(800), "accept", "accept o"}}},
        {"too soon, then declined",
         {{milliseconds(200), "accept", ""}, {milliseconds(100), "decline", "decline o"}}},
        // The time counts from when the server showed it.
        {"shown late, clicked as it shows",
         {{milliseconds(1000), "accept", "", milliseconds(700)},
          {milliseconds(800), "accept", "accept o"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin->withdrawPontDrop("o");
        plugin->announcePontDrop(offerOf("o"), "Anna", true, "x");
        for (const auto& press : c.presses) {
            const size_t before = center->added().size();
            calls.clear();
            if (press.shownAfter.count()) {
                *clock += press.shownAfter;
                center->putOnScreen("pontdrop/o");
                *clock += press.after - press.shownAfter;
            } else {
                *clock += press.after;
            }
            ASSERT_TRUE(center->respond("pontdrop/o", press.action)) << press.action;
            const bool answers = *press.call != 0;
            EXPECT_EQ(calls,
                      answers ? std::vector<std::string>{press.call} : std::vector<std::string>{});
            auto added = center->added();
            ASSERT_EQ(added.size(), before + (answers ? 0 : 1));
            if (!answers) {
                EXPECT_EQ(added.back().request, "pontdrop/o");
                EXPECT_EQ(added.back().content.category, NotificationPlugin::kPontDropAsk);
                EXPECT_EQ(added.back().content.title, "Anna wants to PontDrop");
            }
        }
    }
    EXPECT_TRUE(takeSent().empty());
}

// Without a centre (no desktop session) nothing is posted and nothing is
// counted or reported.
TEST(NotificationPluginWithoutCentre, DoesNothing) {
    test::TempFolder icons;
    NotificationPlugin plugin(std::make_shared<DeviceRegistry>(), nullptr, icons.path());
    int shown = 0, arrivedCount = 0;
    plugin.onShown = [&] { ++shown; };
    plugin.onArrived = [&](const PhoneNotification&, const std::string&) { ++arrivedCount; };
    plugin.present(NetworkPacket(PacketType::notification, {{"id", "1"}, {"title", "t"}}), "p", "P",
                   nullptr);
    plugin.present(PhoneNotification::cancelPacket("1"), "p", "P", nullptr);
    plugin.announceMissedCall("a", "1", "p", "P");
    plugin.announce("/d/f", nullptr);
    plugin.announcePontDrop(offerOf("o"), "A", true, "s");
    plugin.withdrawPontDrop("o");
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(arrivedCount, 0);
}

}  // namespace
}  // namespace pontil
