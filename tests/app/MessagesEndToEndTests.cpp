// The phone's texts end to end: the bench phone, paired by seeded trust and
// offering "messages", answers a real pontil on its own Xfce desktop; the
// messages window is opened from the panel's "Messages" tile and driven as
// a person drives it (clicks and keys played by xdotool), and read as a
// screen reader reads it.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/TestOutput.h"

namespace pontil {
namespace messages_end_to_end_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PhonePeer;

constexpr char kPhoneId[] = "benchphone0000000000000000000049";

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

JSONObject smsMessage(int64_t id, int64_t thread, int64_t date, const std::string& body,
                      bool incoming, JSONArray addresses) {
    return JSONObject{{"_id", id},
                      {"thread_id", thread},
                      {"body", body},
                      {"date", date},
                      {"type", int64_t(incoming ? 1 : 2)},
                      {"read", int64_t(1)},
                      {"addresses", std::move(addresses)}};
}

JSONArray anna() {
    return JSONArray{JSONObject{{"address", "+1 555 0100"}, {"name", "Anna Berg"}}};
}

class MessagesEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        if (auto missing = test::DesktopComputer::missing(); !missing.empty())
            PONTIL_SKIP() << missing;
        desk = std::make_unique<test::DesktopComputer>(folder.path() / "alpha", "alpha",
                                                       namespaces.name(0));
        ASSERT_EQ(desk->desktop->error(), "");
        options = test::benchPhone(namespaces.name(1), folder.path(), kPhoneId);
        options.features = std::vector<std::string>{"messages"};
        options.incoming = {"kdeconnect.sms.request_conversations",
                            "kdeconnect.sms.request_conversation",
                            "kdeconnect.sms.request",
                            "pontil.contacts.request",
                            "pontil.call.request",
                            "kdeconnect.ping"};
        options.outgoing = {"kdeconnect.sms.messages", "pontil.contacts", "kdeconnect.telephony",
                            "pontil.heartbeat"};
        auto& alpha = *desk->program;
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(alpha, options));
        phone = std::make_unique<PhonePeer>(options, std::vector<test::PontilProcess*>{&alpha});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(alpha, *phone));
        shots = test::testOutputFolder();
    }

    std::string transcripts() const {
        return "alpha:\n" + desk->program->transcript() + "phone:\n" +
               (phone ? phone->transcript() : std::string());
    }
    // The showing element named `name`, waited for.
    std::optional<test::AccessibleElement> shown(const std::string& name) {
        std::optional<test::AccessibleElement> found;
        phone->waitUntil([&] {
            for (const auto& e : desk->named(name))
                if (e.shows()) found = e;
            return found.has_value();
        });
        return found;
    }
    // Anna's, a nameless number's and Carl's group's conversations, newest
    // first, the newest a minute before `now`.
    bool listThree(int64_t now) {
        return phone->send(
            "kdeconnect.sms.messages",
            {{"messages",
              JSONArray{smsMessage(13, 1, now - 60'000, "See you at noon", true, anna()),
                        smsMessage(21, 2, now - 3'600'000, "Parcel is here", true,
                                   JSONArray{JSONObject{{"address", "+44 20 7946 0000"}}}),
                        smsMessage(31, 3, now - 7'200'000, "ok", false, carl())}}});
    }
    static JSONArray carl() {
        return JSONArray{JSONObject{{"address", "0700"}, {"name", "Carl"}},
                         JSONObject{{"address", "0800"}}};
    }
    // The window opened from the panel's "Messages" tile.
    void openMessages() {
        ASSERT_TRUE(desk->openPanel());
        // The tile reads its title and subtitle; no text is unread. Clicked
        // once the panel is on screen, as a person sees it before clicking.
        ASSERT_TRUE(desk->clickOnceOpen("Messages, Your texts", "Pontil for tiles"))
            << desk->describe() << transcripts();
    }
    bool gone(const std::string& name) {
        return phone->waitUntil([&] {
            for (const auto& e : desk->named(name))
                if (e.shows()) return false;
            return true;
        });
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    PhonePeer::Options options;
    std::unique_ptr<test::DesktopComputer> desk;
    std::unique_ptr<PhonePeer> phone;
    fs::path shots;
};

TEST_F(MessagesEndToEnd, ReadReplyAndDialFromTheMessagesWindow) {
    // The phone was asked for its list and contacts once it paired; it
    // answers with three conversations and a contact.
    ASSERT_TRUE(phone->waitForPacket("kdeconnect.sms.request_conversations")) << transcripts();
    ASSERT_TRUE(phone->waitForPacket("pontil.contacts.request")) << transcripts();
    const int64_t now = nowMs();
    ASSERT_TRUE(listThree(now));
    ASSERT_TRUE(phone->send(
        "pontil.contacts",
        {{"contacts",
          JSONArray{JSONObject{{"name", "Ben Ode"}, {"numbers", JSONArray{"+44 7700 900123"}}}}}}));

    // The panel's "Messages" tile opens the window, which lists them.
    ASSERT_NO_FATAL_FAILURE(openMessages());
    auto row = shown("Anna Berg");
    ASSERT_TRUE(row) << desk->describe() << transcripts();
    EXPECT_TRUE(shown("+44 20 7946 0000")) << desk->describe();
    EXPECT_TRUE(shown("Carl, 0800")) << desk->describe();

    // Choosing Anna asks for her thread; its bubbles show.
    size_t from = phone->events().size();
    desk->click(*row);
    auto request = phone->waitForPacket("kdeconnect.sms.request_conversation", from);
    ASSERT_TRUE(request) << transcripts();
    auto body = PhonePeer::object(*request, "body");
    EXPECT_EQ(PhonePeer::number(body, "threadID"), 1);
    EXPECT_EQ(PhonePeer::number(body, "numberToRequest"), 50);
    ASSERT_TRUE(phone->send(
        "kdeconnect.sms.messages",
        {{"messages",
          JSONArray{smsMessage(11, 1, now - 120'000, "Lunch tomorrow?", false, anna()),
                    smsMessage(13, 1, now - 60'000, "See you at noon", true, anna())}}}));
    ASSERT_TRUE(shown("Lunch tomorrow?")) << desk->describe();
    desk->desktop->screenshot(shots / "thread.xwd");

    // A reply typed and sent with Return goes to her number and shows
    // "Sending…" until the phone's echo.
    from = phone->events().size();
    desk->desktop->key("h i space t h e r e Return");
    auto reply = phone->waitForPacket("kdeconnect.sms.request", from);
    ASSERT_TRUE(reply) << transcripts();
    body = PhonePeer::object(*reply, "body");
    EXPECT_EQ(PhonePeer::number(body, "version"), 2);
    EXPECT_EQ(PhonePeer::text(body, "messageBody"), "hi there");
    ASSERT_TRUE(body.contains("addresses"));
    EXPECT_EQ(body.at("addresses"), JSONValue(JSONArray{JSONObject{{"address", "+1 555 0100"}}}));
    ASSERT_TRUE(shown("Sending\u2026")) << desk->describe();
    desk->desktop->screenshot(shots / "sending.xwd");
    ASSERT_TRUE(phone->send(
        "kdeconnect.sms.messages",
        {{"messages", JSONArray{smsMessage(14, 1, nowMs(), "hi there", false, anna())}}}));
    EXPECT_TRUE(gone("Sending\u2026")) << desk->describe();

    // The dial sheet calls a picked contact.
    auto call = desk->button("Call");
    ASSERT_TRUE(call) << desk->describe();
    desk->click(*call);
    ASSERT_TRUE(shown("Name or number")) << desk->describe();
    desk->desktop->key("b e n");
    auto suggestion = shown("Ben Ode +44 7700 900123");
    ASSERT_TRUE(suggestion) << desk->describe();
    desk->click(*suggestion);
    desk->desktop->screenshot(shots / "dial-sheet.xwd");
    from = phone->events().size();
    desk->desktop->key("Return");
    auto dial = phone->waitForPacket("pontil.call.request", from);
    ASSERT_TRUE(dial) << transcripts();
    body = PhonePeer::object(*dial, "body");
    EXPECT_EQ(PhonePeer::text(body, "action"), "dial");
    EXPECT_EQ(PhonePeer::text(body, "number"), "+44 7700 900123");
}

// A new text takes Carl's conversation to the top and moves the others
// down: the click aimed at the nameless number's row, made at once, lands
// on Anna's, which slid under the pointer. It opens nothing and asks the
// phone for nothing; once the list has been seen, a click opens the
// conversation there.
TEST_F(MessagesEndToEnd, ARowThatSlidUnderTheClickOpensNothingUntilSeen) {
    ASSERT_TRUE(phone->waitForPacket("kdeconnect.sms.request_conversations")) << transcripts();
    const int64_t now = nowMs();
    ASSERT_TRUE(listThree(now));
    ASSERT_NO_FATAL_FAILURE(openMessages());
    auto aimed = shown("+44 20 7946 0000");
    ASSERT_TRUE(aimed) << desk->describe() << transcripts();
    ASSERT_TRUE(phone->waitUntil([&] { return desk->guardOpen("Messages"); })) << transcripts();

    const size_t from = phone->events().size();
    ASSERT_TRUE(
        phone->send("kdeconnect.sms.messages",
                    {{"messages", JSONArray{smsMessage(32, 3, now, "new", true, carl())}}}));
    // The list moved: the click comes as soon as the program has it, the
    // program held stopped across it as on a loaded machine, so it reads
    // the click only afterwards.
    const bool closed =
        phone->waitUntil([&] { return !desk->guardOpen("Messages"); }, std::chrono::seconds(10));
    ASSERT_EQ(::kill(desk->program->pid(), SIGSTOP), 0);
    desk->click(*aimed);
    ASSERT_EQ(::kill(desk->program->pid(), SIGCONT), 0);
    EXPECT_TRUE(closed) << "the moved list's guard never closed";
    ASSERT_TRUE(phone->waitUntil([&] { return desk->guardOpen("Messages"); })) << transcripts();
    auto asked = [&] {
        std::vector<int64_t> threads;
        for (size_t i = from; i < phone->events().size(); ++i) {
            auto packet = PhonePeer::object(phone->events()[i], "packet");
            if (PhonePeer::text(packet, "type") == "kdeconnect.sms.request_conversation")
                threads.push_back(
                    PhonePeer::number(PhonePeer::object(packet, "body"), "threadID").value_or(-1));
        }
        return threads;
    };
    EXPECT_EQ(asked(), std::vector<int64_t>{}) << "a click on a row that slid under it opened it";

    // Seen, the row under the pointer (Anna's) opens at once.
    desk->click(*aimed);
    ASSERT_TRUE(phone->waitForPacket("kdeconnect.sms.request_conversation", from)) << transcripts();
    EXPECT_EQ(asked(), std::vector<int64_t>{1});
}

}  // namespace
}  // namespace messages_end_to_end_tests
}  // namespace pontil
