// Phone notifications end to end: the bench phone, paired by seeded trust,
// sends notifications to an offscreen pontil whose session bus carries a
// mocked notification server and file manager; what the user does there
// goes back to the phone.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <regex>

#include "PontilKit/base/Defaults.h"
#include "PontilKit/messages/PhoneNotification.h"
#include "PontilKit/messages/PontDrop.h"
#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/SessionBus.h"
#include "tests/support/StoppedAtMap.h"
#include "tests/support/TestOutput.h"

namespace pontil {
namespace phone_notifications_end_to_end_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::PhonePeer;
using test::PontilProcess;

constexpr char kPhoneId[] = "benchphone0000000000000000000007";

std::pair<int, std::string> runCommand(const std::vector<std::string>& argv) {
    ChildProcess child(argv);
    auto status = child.waitForExit();
    return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, child.transcript()};
}

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The mocked file manager on the bus `busSetting` names, once it serves.
std::unique_ptr<ChildProcess> startFileManager(const std::string& busSetting) {
    auto files = std::make_unique<ChildProcess>(std::vector<std::string>{
        "env", busSetting, "PYTHONUNBUFFERED=1", "/usr/bin/python3", "-m", "dbusmock", "-t",
        std::string(PONTIL_TEST_SCRIPTS) + "/file_manager.py"});
    EXPECT_TRUE(files->waitForLine([](const std::string& l) { return l == "READY"; }))
        << files->transcript();
    return files;
}

// Waits, reading the phone and the programs beside it, until the file
// manager was asked to show `file`.
bool showItemsAsked(PhonePeer& phone, ChildProcess& files, const fs::path& file) {
    return phone.waitUntil([&] {
        files.readLine(5ms);
        const auto& log = files.transcript();
        return log.find(" ShowItems ") != std::string::npos &&
               log.find("file://" + file.string()) != std::string::npos;
    });
}

class PhoneNotificationsEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        if (std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
            PONTIL_SKIP() << "python3-dbusmock is not installed";
        fs::create_directories(folder.path() / "bus");
        bus = std::make_unique<test::SessionBus>(folder.path() / "bus");
        ASSERT_FALSE(bus->address().empty()) << bus->transcript();
        server = std::make_unique<ChildProcess>(std::vector<std::string>{
            "env", bus->setting(), "PYTHONUNBUFFERED=1", "/usr/bin/python3", "-m", "dbusmock", "-t",
            "notification_daemon", "-p",
            "{\"capabilities\": \"body body-markup actions inline-reply\"}"});
        files = startFileManager(bus->setting());
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(serverAnswers()) << server->transcript();

        auto phoneOptions = test::benchPhone(namespaces.name(1), folder.path(), kPhoneId);
        phoneOptions.incoming = {"kdeconnect.notification.action", "kdeconnect.notification.reply",
                                 "kdeconnect.notification.request", "kdeconnect.ping"};
        phoneOptions.outgoing = {"kdeconnect.notification", "kdeconnect.share.request",
                                 "pontil.heartbeat"};
        auto o =
            test::benchProgram(PONTIL_PROGRAM, namespaces.name(0), folder.path(), {bus->setting()});
        alpha = std::make_unique<PontilProcess>(o);
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*alpha, phoneOptions));
        fs::create_directories(folder.path() / "alpha/Downloads");
        phone = std::make_unique<PhonePeer>(phoneOptions, std::vector<PontilProcess*>{alpha.get()});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(*alpha, *phone));
        // Paired: the program asks for the phone's current notifications.
        ASSERT_TRUE(phone->waitForPacket("kdeconnect.notification.request")) << alpha->transcript();
    }

    // The mocked server owns its name and answers.
    bool serverAnswers() {
        for (int attempt = 0; attempt < 300; ++attempt) {
            auto [code, out] = runCommand(
                {"env", bus->setting(), "gdbus", "call", "--session", "--dest",
                 "org.freedesktop.Notifications", "--object-path", "/org/freedesktop/Notifications",
                 "--method", "org.freedesktop.Notifications.GetServerInformation"});
            if (code == 0) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Waits until the mock logged a line holding `text`; the whole log.
    bool serverLogged(const std::string& text) {
        return phone->waitUntil([&] {
            server->readLine(5ms);
            return server->transcript().find(text) != std::string::npos;
        });
    }
    // The server emits one of its signals, as a person's click makes it.
    void emitSignal(const std::string& name, const std::string& signature,
                    const std::string& args) {
        auto [code, out] = runCommand(
            {"env", bus->setting(), "gdbus", "call", "--session", "--dest",
             "org.freedesktop.Notifications", "--object-path", "/org/freedesktop/Notifications",
             "--method", "org.freedesktop.DBus.Mock.EmitSignal", "--", "", name, signature, args});
        ASSERT_EQ(code, 0) << out;
    }
    JSONObject packetBody(const std::string& type, size_t from) {
        auto packet = phone->waitForPacket(type, from);
        EXPECT_TRUE(packet) << type << "\n" << alpha->transcript();
        return packet ? PhonePeer::object(*packet, "body") : JSONObject{};
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<ChildProcess> server, files;
    std::unique_ptr<PontilProcess> alpha;
    std::unique_ptr<PhonePeer> phone;
};

TEST_F(PhoneNotificationsEndToEnd, ANotificationsAnswersReachThePhone) {
    const std::string icon = "\x89PNG\r\n\x1a\n the chat app's icon";
    auto iconFile = folder.path() / "icon.png";
    std::ofstream(iconFile, std::ios::binary) << icon;
    auto hash = PhoneNotification::iconHashOf(icon);
    JSONObject first{{"id", "n1"},
                     {"appName", "Chat"},
                     {"title", "Anna"},
                     {"text", "Dinner <at> 8?"},
                     {"time", "1700000000000"},
                     {"isClearable", true},
                     {"actions", JSONArray{"Like", "Mute"}},
                     {"requestReplyId", "r1"},
                     {"payloadHash", hash}};
    ASSERT_TRUE(phone->command(
        "send-file",
        {{"type", "kdeconnect.notification"}, {"body", first}, {"path", iconFile.string()}}));
    ASSERT_TRUE(serverLogged("\"image-path\": \"")) << server->transcript() << alpha->transcript();
    std::smatch image;
    auto log = server->transcript();
    ASSERT_TRUE(std::regex_search(log, image, std::regex("\"image-path\": \"([^\"]+)\""))) << log;
    EXPECT_EQ(PhoneNotification::iconHashOf(contentsOf(image[1].str())), hash);
    EXPECT_NE(log.find("Dinner &lt;at&gt; 8?"), std::string::npos) << log;
    EXPECT_NE(log.find("[\"default\", \"\", \"action.0\", \"Like\", \"action.1\", \"Mute\", "
                       "\"inline-reply\", \"Reply\"]"),
              std::string::npos)
        << log;

    // Answered once it could be read.
    auto readable = [&](const std::string& request) {
        return phone->waitUntil([&] { return alpha->logged("Answers count on " + request); });
    };
    ASSERT_TRUE(readable(std::string(kPhoneId) + "/n1")) << alpha->transcript();
    size_t from = phone->events().size();
    emitSignal("ActionInvoked", "us", "[<uint32 1>, <'action.1'>]");
    auto action = packetBody("kdeconnect.notification.action", from);
    EXPECT_EQ(PhonePeer::text(action, "key"), "n1");
    EXPECT_EQ(PhonePeer::text(action, "action"), "Mute");

    from = phone->events().size();
    emitSignal("NotificationReplied", "us", "[<uint32 1>, <'On my way'>]");
    auto reply = packetBody("kdeconnect.notification.reply", from);
    EXPECT_EQ(PhonePeer::text(reply, "requestReplyId"), "r1");
    EXPECT_EQ(PhonePeer::text(reply, "message"), "On my way");

    // A second notification, closed by the user: the phone dismisses it.
    ASSERT_TRUE(phone->command(
        "send",
        {{"type", "kdeconnect.notification"},
         {"body",
          JSONObject{{"id", "n2"}, {"appName", "Mail"}, {"title", "Ben"}, {"text", "Report"}}}}));
    ASSERT_TRUE(serverLogged("\"Ben\" \"Mail")) << server->transcript();
    from = phone->events().size();
    emitSignal("NotificationClosed", "uu", "[<uint32 2>, <uint32 2>]");
    auto dismissal = packetBody("kdeconnect.notification.request", from);
    EXPECT_EQ(PhonePeer::text(dismissal, "cancel"), "n2");

    // The phone withdraws the first: it closes and nothing echoes back.
    from = phone->events().size();
    ASSERT_TRUE(phone->command("send", {{"type", "kdeconnect.notification"},
                                        {"body", JSONObject{{"id", "n1"}, {"isCancel", true}}}}));
    ASSERT_TRUE(serverLogged("CloseNotification 1")) << server->transcript();
    ASSERT_TRUE(serverLogged("NotificationClosed 1 1")) << server->transcript();
    // A later answer that does travel marks how far the program got.
    JSONObject third{{"id", "n3"}, {"appName", "Chat"}, {"title", "Cleo"}, {"text", "?"}};
    third["actions"] = JSONArray{JSONValue("Ok")};
    ASSERT_TRUE(phone->command("send", {{"type", "kdeconnect.notification"}, {"body", third}}));
    ASSERT_TRUE(serverLogged("\"Cleo\" \"Chat")) << server->transcript();
    ASSERT_TRUE(readable(std::string(kPhoneId) + "/n3")) << alpha->transcript();
    emitSignal("ActionInvoked", "us", "[<uint32 3>, <'action.0'>]");
    auto marker = packetBody("kdeconnect.notification.action", from);
    EXPECT_EQ(PhonePeer::text(marker, "key"), "n3");
    for (size_t i = from; i < phone->events().size(); ++i) {
        const auto& event = phone->events()[i];
        auto packet = PhonePeer::object(event, "packet");
        EXPECT_NE(PhonePeer::text(packet, "type"), "kdeconnect.notification.request")
            << "the phone's own withdrawal came back";
    }
}

TEST_F(PhoneNotificationsEndToEnd, AReceivedFileIsShownInTheFileManager) {
    auto photo = folder.path() / "photo.jpg";
    std::ofstream(photo, std::ios::binary) << std::string(5000, 'j');
    JSONObject body{{"filename", "photo.jpg"},
                    {"numberOfFiles", 1},
                    {"totalPayloadSize", 5000},
                    {"pontil.transferId", "bench-photo"}};
    ASSERT_TRUE(phone->command(
        "send-file",
        {{"type", "kdeconnect.share.request"}, {"body", body}, {"path", photo.string()}}));
    ASSERT_TRUE(serverLogged("\"photo.jpg\" \"From Bench Phone\nSaved to Downloads\""))
        << server->transcript() << alpha->transcript();
    EXPECT_NE(server->transcript().find("\"showInFinder\", \"Show in Files\""), std::string::npos)
        << server->transcript();
    ASSERT_TRUE(phone->waitUntil([&] { return alpha->logged("Answers count on "); }))
        << alpha->transcript();
    emitSignal("ActionInvoked", "us", "[<uint32 1>, <'showInFinder'>]");
    EXPECT_TRUE(showItemsAsked(*phone, *files, folder.path() / "alpha/Downloads/photo.jpg"))
        << files->transcript() << alpha->transcript();
}

// ---------------------------------------------------------------------------
// On a real desktop: Xfce's own notification server, started as an Xfce
// session starts it, shows what the phone causes on the screen, and the
// file alert's button shows the file in the file manager.

class PhoneNotificationsDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) PONTIL_SKIP() << "network namespaces need root";
        if (auto missing = test::DesktopComputer::missing(); !missing.empty())
            PONTIL_SKIP() << missing;
        if (!fs::exists(test::XfceDesktop::kNotificationServer))
            PONTIL_SKIP() << "xfce4-notifyd is not installed";
        if (!test::MockedNotificationServer::available())
            PONTIL_SKIP() << "python3-dbusmock is not installed";
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces: " << namespaces.error();
        desk = std::make_unique<test::DesktopComputer>(folder.path() / "alpha", "alpha",
                                                       namespaces.name(0));
        ASSERT_EQ(desk->desktop->error(), "");
        ASSERT_EQ(desk->desktop->startNotificationServer(), "");
        files = startFileManager(desk->desktop->bus().setting());
        ASSERT_FALSE(HasFailure());

        auto options = test::benchPhone(namespaces.name(1), folder.path(), kPhoneId);
        options.incoming = {"kdeconnect.notification.request", "kdeconnect.notification.action",
                            "kdeconnect.ping", "pontil.call.request", "pontil.pontdrop.response"};
        options.outgoing = {"kdeconnect.notification", "kdeconnect.share.request",
                            "kdeconnect.telephony",    "pontil.heartbeat",
                            "pontil.pontdrop.cancel",  "pontil.pontdrop.request"};
        auto& alpha = *desk->program;
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(alpha, options));
        // A second phone beside the bench phone, trusted too; started by the
        // test that needs it.
        devOptions = test::benchPhone(namespaces.name(1), folder.path() / "dev",
                                      "benchphone0000000000000000000009");
        devOptions.name = "Pixel Dev";
        devOptions.incoming = {"kdeconnect.ping", "pontil.call.request"};
        devOptions.outgoing = {"kdeconnect.telephony", "pontil.heartbeat"};
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(alpha, devOptions));
        // PontDrop open to everyone, as the user sets it in the panel.
        Defaults::atPath(alpha.settingsFile())->set("pontDropReceiving", JSONValue("everyone"));
        fs::create_directories(downloads());
        phone = std::make_unique<PhonePeer>(options, std::vector<PontilProcess*>{&alpha});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(alpha, *phone));
    }

    fs::path downloads() const { return folder.path() / "alpha/home/Downloads"; }
    std::string transcripts() const {
        return "alpha:\n" + desk->program->transcript() + "phone:\n" + phone->transcript();
    }

    // An element with this role and name inside one of the server's bubbles:
    // read as a screen reader reads it, and lying within a window of the
    // server's that the X server shows. Waited for.
    std::optional<test::AccessibleElement> inBubble(const std::string& role,
                                                    const std::string& name) {
        std::optional<test::AccessibleElement> found;
        phone->waitUntil([&] {
            const auto bubbles = desk->desktop->bubbles();
            for (const auto& e : desk->desktop->shown(role, name))
                for (const auto& box : bubbles)
                    if (e.x >= box.x && e.y >= box.y && e.x + e.width <= box.x + box.width &&
                        e.y + e.height <= box.y + box.height)
                        found = e;
            return found.has_value();
        });
        return found;
    }

    // The notification server's bubbles on screen now, by window id.
    std::vector<std::string> bubbleIds() const {
        return test::windowIds(test::output(desk->desktop->env() +
                                            " xdotool search --onlyvisible --class xfce4-notifyd"));
    }
    // A button with this name inside the bubble window `id`, waited for.
    std::optional<test::AccessibleElement> buttonIn(const std::string& id,
                                                    const std::string& name) {
        std::optional<test::AccessibleElement> found;
        test::waitUntil({}, [&] {
            const auto box = desk->desktop->windowBox(id);
            if (!box) return false;
            for (const auto& e : desk->desktop->shown("push button", name))
                if (e.x >= box->x && e.y >= box->y && e.x + e.width <= box->x + box->width &&
                    e.y + e.height <= box->y + box->height)
                    found = e;
            return found.has_value();
        });
        return found;
    }
    // A new bubble's window id, waited for; `before`: the ids shown before.
    std::string newBubble(const std::vector<std::string>& before) {
        std::string found;
        phone->waitUntil([&] {
            for (const auto& id : bubbleIds())
                if (std::find(before.begin(), before.end(), id) == before.end()) found = id;
            return !found.empty();
        });
        return found;
    }
    // Where the button lies in a bubble like the one `bringUp` makes the
    // server show, from the bubble's corner: read as a screen reader reads
    // it on one such bubble, left on screen.
    std::optional<std::pair<int, int>> buttonPlace(const std::function<bool()>& bringUp,
                                                   const std::string& button) {
        const auto before = bubbleIds();
        const size_t from = desk->program->lines().size();
        if (!bringUp()) return std::nullopt;
        const auto id = newBubble(before);
        auto found = id.empty() ? std::nullopt : buttonIn(id, button);
        const auto box = desk->desktop->windowBox(id);
        if (!found || !box) return std::nullopt;
        // Its answers count before the next bubble comes.
        if (!phone->waitUntil([&] { return desk->program->loggedSince(from, "Answers count on"); }))
            return std::nullopt;
        return std::pair{found->x + found->width / 2 - box->x,
                         found->y + found->height / 2 - box->y};
    }
    // The bubble that `bringUp` makes the server show, its button at `place`
    // clicked 0.3 s after the test first saw the bubble, the program held
    // stopped from then to `readLate` after the click (a stopped program
    // answers no screen reader: the place was read beforehand). Empty when
    // done, else why not; `shown`: the bubbles on screen as it was clicked.
    std::string clickAsItShows(const std::function<bool()>& bringUp, std::pair<int, int> place,
                               std::chrono::milliseconds readLate,
                               std::vector<std::string>& shown) {
        auto& alpha = *desk->program;
        std::vector<std::string> before;
        std::chrono::steady_clock::time_point seen;
        test::StoppedAtMap stop(alpha, "bubble");
        test::StoppedAtMap::Steps steps;
        steps.bringUp = [&] {
            before = bubbleIds();
            return bringUp();
        };
        steps.mapped = [&] {
            for (const auto& id : bubbleIds())
                if (std::find(before.begin(), before.end(), id) == before.end()) {
                    seen = std::chrono::steady_clock::now();
                    return id;
                }
            return std::string();
        };
        // Its answers counted before the program was stopped: another
        // bubble's than one an earlier try's click showed again.
        const size_t start = alpha.lines().size();
        steps.opened = [&](const std::string&, size_t from) {
            const auto& lines = alpha.lines();
            std::vector<std::string> again;
            for (size_t i = start; i < lines.size(); ++i)
                if (auto at = lines[i].find("An answer to "); at != std::string::npos)
                    again.push_back(
                        lines[i].substr(at + 13, lines[i].find(' ', at + 13) - at - 13));
            for (size_t i = from; i < lines.size(); ++i)
                if (auto at = lines[i].find("Answers count on ");
                    at != std::string::npos &&
                    std::find(again.begin(), again.end(), lines[i].substr(at + 17)) == again.end())
                    return true;
            return false;
        };
        steps.act = [&](const std::string& id) {
            const auto box = desk->desktop->windowBox(id);
            if (!box) return;
            std::this_thread::sleep_until(seen + 300ms);
            desk->desktop->click(box->x + place.first, box->y + place.second);
            shown = bubbleIds();
        };
        steps.end = [](const std::string&) {};
        // One try: the click waits 0.3 s for the bubble by design, and the
        // bubbles of more tries would fill the screen. The program's running
        // time gives a stopped program's clock no credit: only a bubble seen
        // late by the test, its answers counting by then, calls for another.
        return stop.run(steps, 1, readLate);
    }
    // The request named in the program's word that an answer to it came
    // too soon, from its `from`th line on; waited for.
    std::string refusedRequest(size_t from) {
        const std::string said = "An answer to ";
        std::string request;
        phone->waitUntil([&] {
            const auto& lines = desk->program->lines();
            for (size_t i = from; i < lines.size(); ++i)
                if (auto at = lines[i].find(said); at != std::string::npos) {
                    auto rest = lines[i].substr(at + said.size());
                    request = rest.substr(0, rest.find(' '));
                    return true;
                }
            return false;
        });
        return request;
    }
    // Whether the phone got a packet of `type` from its `from`th event on.
    static bool got(PhonePeer& to, const std::string& type, size_t from) {
        for (size_t i = from; i < to.events().size(); ++i)
            if (PhonePeer::text(PhonePeer::object(to.events()[i], "packet"), "type") == type)
                return true;
        return false;
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    std::unique_ptr<test::DesktopComputer> desk;
    std::unique_ptr<ChildProcess> files;
    std::unique_ptr<PhonePeer> phone;
    PhonePeer::Options devOptions;
};

TEST_F(PhoneNotificationsDesktop, WhatThePhoneCausesShowsOnScreenAndTheFileAlertShowsTheFile) {
    const fs::path shots = test::testOutputFolder();
    RecordProperty("screenshots", shots.string());
    auto photo = folder.path() / "photo.jpg";
    std::ofstream(photo, std::ios::binary) << std::string(5000, 'j');
    const PontDrop::Offer offer{"desktop-offer", kPhoneId, {{"notes.txt", 12}}, std::nullopt};

    struct Case {
        std::string name;
        // The phone's command and its arguments.
        std::string what;
        JSONObject arguments;
        // What the bubble shows, by role and name: its title, its lines,
        // its buttons.
        std::vector<std::pair<std::string, std::string>> shown;
    };
    auto packet = [](const std::string& type, const JSONObject& body) {
        return JSONObject{{"type", type}, {"body", body}};
    };
    const std::vector<Case> cases = {
        {"phone-notification",
         "send",
         packet("kdeconnect.notification", {{"id", "n1"},
                                            {"appName", "Chat"},
                                            {"title", "Anna"},
                                            {"text", "Dinner <b>at</b> 8?"}}),
         // The server reads markup: the phone's text shows as written.
         {{"label", "Anna"}, {"label", "Chat \u00b7 Bench Phone\nDinner <b>at</b> 8?"}}},
        {"missed-call",
         "send",
         packet("kdeconnect.telephony",
                {{"event", "missedCall"}, {"phoneNumber", "5550100"}, {"contactName", "Ben"}}),
         {{"label", "Missed call"}, {"label", "Bench Phone\nBen"}, {"push button", "Call back"}}},
        {"pontdrop-ask",
         "send",
         packet("pontil.pontdrop.request", PontDrop::requestPacket(offer).body),
         {{"label", "Bench Phone wants to PontDrop"},
          {"push button", "Accept"},
          {"push button", "Decline"}}},
        {"received-file",
         "send-file",
         {{"type", "kdeconnect.share.request"},
          {"body", JSONObject{{"filename", "photo.jpg"},
                              {"numberOfFiles", 1},
                              {"totalPayloadSize", 5000},
                              {"pontil.transferId", "desktop-photo"}}},
          {"path", photo.string()}},
         {{"label", "photo.jpg"},
          {"label", "From Bench Phone\nSaved to Downloads"},
          {"push button", "Show in Files"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(phone->command(c.what, c.arguments));
        for (const auto& [role, name] : c.shown)
            EXPECT_TRUE(inBubble(role, name)) << role << " '" << name << "'\n"
                                              << desk->describe() << transcripts();
        EXPECT_EQ(desk->desktop->screenshot(shots / (c.name + ".xwd")), "");
    }

    // The file alert's button, clicked as a person clicks it once every
    // alert could be read.
    ASSERT_TRUE(phone->waitUntil([&] {
        size_t counted = 0;
        for (const auto& line : desk->program->lines())
            counted += line.find("Answers count on ") != std::string::npos;
        return counted == cases.size();
    })) << transcripts();
    auto button = inBubble("push button", "Show in Files");
    ASSERT_TRUE(button) << desk->describe();
    desk->click(*button);
    EXPECT_TRUE(showItemsAsked(*phone, *files, downloads() / "photo.jpg"))
        << files->transcript() << transcripts();
}

// The server's buttons on what a device posts, clicked as the bubble shows
// (0.3 s after it is first viewable, the program held from then, read at
// once or 1.5 s late): nothing reaches a device and the bubble shows again;
// clicked on the bubble shown again once its answers count, each acts at
// once. "Call back" on a call another phone missed, while the bench phone
// is linked too, calls from the phone that missed it.
TEST_F(PhoneNotificationsDesktop, AButtonActsOnlyOnceItsBubbleCouldBeRead) {
    auto& alpha = *desk->program;
    // The second phone, linked after the bench phone.
    PhonePeer dev(devOptions, {&alpha});
    ASSERT_TRUE(dev.start()) << dev.transcript();
    bool paired = false;
    for (int attempt = 0; attempt < 9 && !paired; ++attempt) {
        ASSERT_TRUE(dev.command("announce"));
        paired =
            dev.waitFor(
                   "pair", [](const auto& e) { return PhonePeer::text(e, "state") == "paired"; }, 0,
                   10s)
                .has_value();
    }
    ASSERT_TRUE(paired) << transcripts() << dev.transcript();

    auto send = [](PhonePeer& from, const std::string& type, const JSONObject& body) {
        return [&from, type, body] {
            return from.command("send", {{"type", type}, {"body", body}});
        };
    };
    int made = 0;
    struct Case {
        std::string name;
        std::function<bool()> bringUp;
        std::string button;
        std::chrono::milliseconds readLate;
        // The phone that gets the answer, and its packet type.
        PhonePeer* to;
        std::string type;
        // Undoes the bubble the button's place was read on, where another
        // like it would wait for it.
        std::function<void()> undo{};
    };
    const std::vector<Case> cases = {
        {"a phone's own action",
         [&] {
             return send(*phone, "kdeconnect.notification",
                         {{"id", "pay" + std::to_string(++made)},
                          {"appName", "Bank"},
                          {"title", "Approve payment?"},
                          {"text", "42.00"},
                          {"actions", JSONArray{"Accept"}}})();
         },
         "Accept", 0ms, phone.get(), "kdeconnect.notification.action"},
        {"Call back on a call the other phone missed",
         send(dev, "kdeconnect.telephony",
              {{"event", "missedCall"}, {"phoneNumber", "+1 900 555 0199"}}),
         "Call back", 0ms, &dev, "pontil.call.request"},
        {"a PontDrop ask's Accept read late",
         [&] {
             const PontDrop::Offer offer{
                 "held-offer" + std::to_string(++made), kPhoneId, {{"notes.txt", 12}}, {}};
             return send(*phone, "pontil.pontdrop.request", PontDrop::requestPacket(offer).body)();
         },
         "Accept", 1500ms, phone.get(), "pontil.pontdrop.response",
         // A device asks once at a time.
         [&] {
             ASSERT_TRUE(send(*phone, "pontil.pontdrop.cancel",
                              {{"id", "held-offer" + std::to_string(made)}})());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto place = buttonPlace(c.bringUp, c.button);
        ASSERT_TRUE(place) << desk->describe() << transcripts();
        if (c.undo) {
            ASSERT_NO_FATAL_FAILURE(c.undo());
        }
        const size_t lines = alpha.lines().size(), events = c.to->events().size(),
                     benchEvents = phone->events().size();
        std::vector<std::string> shown;
        ASSERT_EQ(clickAsItShows(c.bringUp, *place, c.readLate, shown), "") << transcripts();
        const auto request = refusedRequest(lines);
        ASSERT_FALSE(request.empty()) << "the click was taken\n" << transcripts();
        // Shown again: once its answers count, the click acts at once.
        ASSERT_TRUE(phone->waitUntil([&] {
            return alpha.loggedSince(lines, "Answers count on " + request);
        })) << transcripts();
        EXPECT_FALSE(got(*c.to, c.type, events)) << "the click made as it showed went through";
        const auto again = newBubble(shown);
        ASSERT_FALSE(again.empty()) << "not shown again";
        const auto button = buttonIn(again, c.button);
        ASSERT_TRUE(button) << desk->describe();
        desk->click(*button);
        auto packet = c.to->waitForPacket(c.type, events);
        ASSERT_TRUE(packet) << transcripts() << c.to->transcript();
        if (c.to == &dev) {
            EXPECT_FALSE(got(*phone, c.type, benchEvents)) << "the bench phone dialled";
        }
    }
}

}  // namespace
}  // namespace phone_notifications_end_to_end_tests
}  // namespace pontil
