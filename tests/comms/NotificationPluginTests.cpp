// The notification plugin on a recording centre: what a phone's
// notification becomes, the categories behind its buttons, what each
// response sends back or hands to the application, and the local alerts.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "Pontil/comms/NotificationPlugin.h"
#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/fake/RecordingNotifications.h"
#include "PontilKit/base/ManualMainQueue.h"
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

using std::chrono::milliseconds;

// A plugin over a recording centre, with every send and callback recorded.
// Its answers are timed on a loop of the test's: the time the test runs it
// is time the program ran; `hold` passes time while it does not turn.
class NotificationPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        running = RunningTime::make(loop, [loop = loop, held = held] {
            return std::chrono::steady_clock::time_point(loop->now() + *held);
        });
        plugin = std::make_shared<NotificationPlugin>(std::make_shared<DeviceRegistry>(), center,
                                                      icons.path(), running);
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
        plugin->dial = [this](const std::string& number, const std::string& id,
                              const std::string& name) {
            calls.push_back("dial " + number + " on " + id + " (" + name + ")");
        };
    }

    // The program runs this long, its loop turning.
    void run(milliseconds time) { loop->advance(time); }
    // Time passes while the program is held: its loop does not turn.
    void hold(milliseconds time) { *held += time; }
    // The user has had time to read what shows.
    void read() { run(NotificationPlugin::kGuard); }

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
    std::shared_ptr<ManualMainQueue> loop = std::make_shared<ManualMainQueue>();
    std::shared_ptr<milliseconds> held = std::make_shared<milliseconds>(0);
    std::shared_ptr<RunningTime> running;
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
    read();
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
    read();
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
         {{"device", kPhoneId}, {"deviceName", kPhoneName}, {"callBack", "+49 30 1234"}},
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

    read();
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
    plugin->announcePontDrop(offerOf("o1"), "Anna", true, "x");
    plugin->announceMissedCall("Anna", "+4930", kPhoneId, kPhoneName);
    plugin->announce("/d/a.txt", nullptr);
    read();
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
        // From the phone that missed the call.
        {call, "callBack", {"dial +4930 on phone1 (Pixel)"}},
        {call, NotificationResponse::kDefaultAction, {"dial +4930 on phone1 (Pixel)"}},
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

// The server draws the buttons of what a device posts where the pointer may
// rest and tells no time of a press: every answer but closing one acts only
// once the program has been seen running for the guard time since the
// notification was shown; sooner, it does nothing and the notification is
// posted again, its time starting anew. A stretch the program was held
// counts for nothing: the press read after it may have been made as it
// began.
TEST_F(NotificationPluginTest, AnAnswerBeforeTheNotificationCouldBeReadDoesNothing) {
    int made = 0;
    auto fileClock = std::make_shared<std::chrono::steady_clock::time_point>();
    plugin->now = [fileClock] { return *fileClock; };
    // What an answer does once taken.
    auto effect = [&] {
        std::string done;
        for (const auto& call : std::exchange(calls, {})) done += call + ";";
        for (const auto& sent : takeSent()) done += "send " + sent.packet.type + ";";
        return done;
    };
    struct Kind {
        const char* name;
        // Posts one; its request and what the answer does.
        std::function<std::pair<std::string, std::string>()> post;
        const char* action;
        std::optional<std::string> text;
        // Acts at any time.
        bool closes = false;
        // The device posts a new version in its place; what the answer
        // does then. None: nothing of the device's replaces it.
        std::function<std::string(const std::string& request)> replace{};
    };
    auto phone = [&](JSONObject extra, std::string does) {
        return [&, extra, does] {
            auto id = "n" + std::to_string(++made);
            present(note(id, "Anna", "Pay?", extra));
            return std::pair{key(id), does};
        };
    };
    auto phoneAgain = [&](std::string does) {
        return [&, does](const std::string& request) {
            auto id = request.substr(request.find('/') + 1);
            present(note(id, "Anna", "Pay now?",
                         {{"actions", titles({"Accept"})}, {"requestReplyId", "r"}}));
            return does;
        };
    };
    auto file = [&](std::string does) {
        return [&, does] {
            *fileClock += NotificationPlugin::kTogether * 2;
            auto name = "/d/f" + std::to_string(++made);
            plugin->announce(name, nullptr);
            return std::pair{center->added().back().request, does + name + ";"};
        };
    };
    // A second file joins the alert: a click shows both where they are.
    auto fileAgain = [&](const std::string&) {
        plugin->announce("/d/more", nullptr);
        return std::string("reveal /d/more;");
    };
    auto missed = [&] {
        plugin->announceMissedCall("Ben", "+4930", kPhoneId, kPhoneName);
        return std::pair{center->added().back().request,
                         std::string("dial +4930 on phone1 (Pixel);")};
    };
    auto ask = [&](std::string does) {
        return [&, does] {
            auto id = "o" + std::to_string(++made);
            plugin->announcePontDrop(offerOf(id), "Anna", true, "x");
            return std::pair{"pontdrop/" + id,
                             does + (does == "panel" ? std::string() : " " + id) + ";"};
        };
    };
    const JSONObject buttons{{"actions", titles({"Accept"})}, {"requestReplyId", "r"}};
    const std::string action = "send kdeconnect.notification.action;",
                      reply = "send kdeconnect.notification.reply;";
    const Kind kinds[] = {
        {"a phone's own action", phone(buttons, action), "action.0", {}, false, phoneAgain(action)},
        {"a reply", phone(buttons, reply), "reply", "ok", false, phoneAgain(reply)},
        {"a click on a phone's notification",
         phone(buttons, ""),
         NotificationResponse::kDefaultAction,
         {},
         false,
         phoneAgain("")},
        {"closing a phone's notification",
         phone(buttons, "send kdeconnect.notification.request;"),
         NotificationResponse::kDismissAction,
         {},
         true},
        {"Call back", missed, "callBack", {}},
        {"a click on a missed call", missed, NotificationResponse::kDefaultAction, {}},
        {"a file's Show in Files", file("reveal "), "showInFinder", {}, false, fileAgain},
        {"a click on a file",
         file("open "),
         NotificationResponse::kDefaultAction,
         {},
         false,
         fileAgain},
        {"Accept", ask("accept"), "accept", {}},
        {"a click on an ask", ask("panel"), NotificationResponse::kDefaultAction, {}},
        {"Decline", ask("decline"), "decline", {}, true},
        {"closing an ask", ask("decline"), NotificationResponse::kDismissAction, {}, true},
    };

    enum class Do { run, hold, showOnScreen, replace, press };
    struct Step {
        Do what;
        milliseconds time{0};
        bool acts = false;  // a press: whether it acts (or, refused, shows again)
    };
    auto ran = [](int ms) { return Step{Do::run, milliseconds(ms)}; };
    auto held = [](int ms) { return Step{Do::hold, milliseconds(ms)}; };
    const Step refused{Do::press, {}, false}, acts{Do::press, {}, true};
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    } scenarios[] = {
        {"pressed as it appears", {ran(300), refused}},
        {"the guard's last moment", {ran(799), refused}},
        {"read, then pressed", {ran(800), acts}},
        {"a double-click, then a press once read",
         {ran(100), refused, ran(300), refused, ran(800), acts}},
        // The server put it on screen a while after it was posted.
        {"shown late", {ran(700), {Do::showOnScreen}, ran(300), refused, ran(800), acts}},
        // Held from as it appeared to well past the guard: the press read
        // then was made at any moment of the stretch.
        // (Once the loop turns again, part of a tick's time goes into the
        // stretch: a press a tick past the guard time counts.)
        {"read late by a held program", {ran(50), held(1500), refused, ran(900), acts}},
        {"read late, the loop having turned once",
         {ran(50), held(1500), ran(50), refused, ran(900), acts}},
        {"held a moment while read", {ran(400), held(600), refused, ran(900), acts}},
        // A late tick counts whole, as on a loaded machine.
        {"read on a loaded machine", {ran(300), held(100), ran(400), acts}},
        {"replaced under the pointer",
         {ran(2000), {Do::replace}, ran(300), refused, ran(800), acts}},
    };

    for (const auto& kind : kinds) {
        for (const auto& scenario : scenarios) {
            const bool replaces =
                std::any_of(scenario.steps.begin(), scenario.steps.end(),
                            [](const Step& step) { return step.what == Do::replace; });
            if (replaces && !kind.replace) continue;
            SCOPED_TRACE(std::string(kind.name) + ", " + scenario.name);
            auto [request, does] = kind.post();
            ASSERT_TRUE(center->shown(request));
            effect();
            bool closed = false;
            for (const auto& step : scenario.steps) {
                if (closed) break;
                switch (step.what) {
                    case Do::run:
                        run(step.time);
                        break;
                    case Do::hold:
                        hold(step.time);
                        break;
                    case Do::showOnScreen:
                        center->putOnScreen(request);
                        break;
                    case Do::replace:
                        does = kind.replace(request);
                        effect();
                        break;
                    case Do::press: {
                        const auto before = center->added().size();
                        const auto content = center->shown(request);
                        ASSERT_TRUE(center->respond(request, kind.action, kind.text));
                        const bool taken = step.acts || kind.closes;
                        EXPECT_EQ(effect(), taken ? does : "");
                        auto added = center->added();
                        ASSERT_EQ(added.size(), before + (taken ? 0 : 1));
                        if (!taken) {
                            EXPECT_EQ(added.back().request, request);
                            EXPECT_EQ(added.back().content, *content) << "shown again as it was";
                            EXPECT_EQ(center->removed().back(), request)
                                << "in a new place, not where the press closed it";
                        }
                        closed = kind.closes;
                    }
                }
            }
        }
    }
}

// The clock answers are timed on: it turns the loop only while someone
// waits on it, and a stretch without a turn counts as one turn at most.
TEST(RunningTimeTest, CountsTheLoopsTurnsWhileWaitedOn) {
    auto loop = std::make_shared<ManualMainQueue>();
    auto held = std::make_shared<milliseconds>(0);
    auto clock = RunningTime::make(
        loop, [loop, held] { return std::chrono::steady_clock::time_point(loop->now() + *held); });
    auto reading = [&] { return std::chrono::duration_cast<milliseconds>(clock->read()); };
    int reached = 0;
    const auto start = clock->watch(milliseconds(500), [&] { ++reached; });
    loop->advance(milliseconds(250));
    EXPECT_EQ(reading() - start, milliseconds(250));
    // Held: the stretch since the turn at 200 ms counts as one turn.
    *held += milliseconds(3000);
    EXPECT_EQ(reading() - start, milliseconds(200) + RunningTime::kMostPerTurn);
    loop->advance(milliseconds(50));  // the tick after the stretch
    EXPECT_EQ(reading() - start, milliseconds(200) + RunningTime::kMostPerTurn);
    EXPECT_EQ(reached, 0);
    loop->advance(milliseconds(100));
    EXPECT_EQ(reached, 1) << "at 500 ms of running time";
    EXPECT_EQ(loop->size(), 0u) << "nobody waits: no tick";

    // Unwatched, the time since the last turn counts as one turn at most;
    // watched again, it counts from there.
    loop->advance(std::chrono::seconds(10));
    const auto idle = reading();
    EXPECT_EQ(idle - start, milliseconds(500) + RunningTime::kMostPerTurn);
    EXPECT_EQ(clock->watch(milliseconds(100), [&] { ++reached; }), idle);
    loop->advance(milliseconds(100));
    EXPECT_EQ(reached, 2);
    EXPECT_EQ(reading(), idle + milliseconds(100));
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
