// The conversation view's decisions over a real store on a recording
// `send`: the header, day separators around pages, the load-earlier button
// and spinner, sending a draft, and when the list follows its newest
// message.
#include <gtest/gtest.h>

#include <set>

#include "Pontil/comms/ConversationLook.h"

namespace pontil {
namespace conversation_look_tests {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;
using Kind = ConversationLook::Row::Kind;

const std::string kPhone = "phone-one";
// Saturday 12 December 2026, 10:00 UTC.
constexpr int64_t kNow = 1797069600000;
constexpr int64_t kHour = 3600000;
constexpr int64_t kDay = 24 * kHour;

MessageTime londonTime() {
    return MessageTime(
        {"en_GB", "UTC", [] { return system_clock::time_point(milliseconds(kNow)); }});
}

SmsMessage message(int64_t id, int64_t date, std::string body = "text", bool incoming = true) {
    SmsMessage m;
    m.id = id;
    m.threadId = 5;
    m.date = date;
    m.body = std::move(body);
    m.isIncoming = incoming;
    m.addresses = {SmsAddress("555")};
    return m;
}

// The rows as short strings: "[day]" separators, "#id" messages, "~body"
// pending texts.
std::vector<std::string> shape(const std::vector<ConversationLook::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        if (row.kind == Kind::separator) out.push_back("[" + row.text + "]");
        if (row.kind == Kind::message) out.push_back("#" + std::to_string(row.message->id));
        if (row.kind == Kind::pending) out.push_back("~" + row.text);
    }
    return out;
}

class ConversationViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store.send = [this](const NetworkPacket& packet) {
            packets.push_back(packet);
            return takes;
        };
        store.attach(kPhone);
        packets.clear();
    }
    Conversation conversation() const { return (*store.conversations).front(); }
    MessagesStore store;
    std::vector<NetworkPacket> packets;
    bool takes = true;
};

TEST(ConversationViewHeader, CallButtonAndSecondLine) {
    struct Case {
        const char* what;
        std::vector<SmsAddress> addresses;
        std::optional<std::string> subtitle;
        std::optional<ConversationLook::CallTarget> call;
    };
    for (const Case& c : {
             Case{"named", {SmsAddress("+1 555", "Anna")}, "+1 555", {{"+1 555", "Anna"}}},
             Case{"nameless", {SmsAddress("+1 555")}, std::nullopt, {{"+1 555", std::nullopt}}},
             Case{"group", {SmsAddress("1", "Anna"), SmsAddress("2")}, "1, 2", std::nullopt},
             Case{"nameless group", {SmsAddress("1"), SmsAddress("2")}, std::nullopt, std::nullopt},
         }) {
        Conversation conversation{1, c.addresses, {}};
        EXPECT_EQ(ConversationLook::subtitle(conversation), c.subtitle) << c.what;
        EXPECT_EQ(ConversationLook::callTarget(conversation), c.call) << c.what;
    }
}

TEST(ConversationViewRows, SeparatorsFallBeforeEachNewDay) {
    const MessageTime time = londonTime();
    const std::vector<SmsMessage> thread{
        message(1, kNow - 3 * kDay), message(2, kNow - 3 * kDay + kHour), message(3, kNow - kDay),
        message(4, kNow - kHour),    message(5, kNow - kHour / 2),
    };
    EXPECT_EQ(shape(ConversationLook::rows(thread, {}, time)),
              (std::vector<std::string>{"[Wednesday, 9 December 2026]", "#1", "#2", "[Yesterday]",
                                        "#3", "[Today]", "#4", "#5"}));
}

TEST(ConversationViewRows, AnEarlierPageMovesTheFirstSeparatorUp) {
    const MessageTime time = londonTime();
    const std::vector<SmsMessage> page{message(4, kNow - kHour), message(5, kNow)};
    EXPECT_EQ(shape(ConversationLook::rows(page, {}, time)),
              (std::vector<std::string>{"[Today]", "#4", "#5"}));
    // The same day above: #4 loses its separator.
    std::vector<SmsMessage> sameDay{message(3, kNow - 2 * kHour), page[0], page[1]};
    EXPECT_EQ(shape(ConversationLook::rows(sameDay, {}, time)),
              (std::vector<std::string>{"[Today]", "#3", "#4", "#5"}));
    // An earlier day above: #4 keeps its own.
    std::vector<SmsMessage> dayBefore{message(2, kNow - kDay), page[0], page[1]};
    EXPECT_EQ(shape(ConversationLook::rows(dayBefore, {}, time)),
              (std::vector<std::string>{"[Yesterday]", "#2", "[Today]", "#4", "#5"}));
}

TEST(ConversationViewRows, PendingTextsFollowTheMessagesWithUniqueKeys) {
    const MessageTime time = londonTime();
    const std::vector<SmsMessage> thread{message(7, kNow)};
    PendingText first{"u-1", 5, "on my way", {}};
    PendingText second{"u-2", 5, "on my way", {}};
    auto rows = ConversationLook::rows(thread, {first, second}, time);
    EXPECT_EQ(shape(rows), (std::vector<std::string>{"[Today]", "#7", "~on my way", "~on my way"}));
    std::set<std::string> keys;
    for (const auto& row : rows) keys.insert(row.key);
    EXPECT_EQ(keys.size(), rows.size());
    // Nothing held yet: only the texts being sent.
    EXPECT_EQ(shape(ConversationLook::rows({}, {first}, time)),
              (std::vector<std::string>{"~on my way"}));
}

TEST_F(ConversationViewTest, LoadEarlierButtonAndSpinnerFollowTheThread) {
    store.ingest({message(1, kNow)}, kPhone);
    // Not opened, nothing held, not loading: no button, no spinner.
    EXPECT_FALSE(ConversationLook::loadEarlierLabel(store, 5));
    EXPECT_FALSE(ConversationLook::showsSpinner(store, 5));

    store.open(5);
    EXPECT_FALSE(ConversationLook::loadEarlierLabel(store, 5));
    EXPECT_TRUE(ConversationLook::showsSpinner(store, 5));

    store.ingest({message(1, kNow), message(2, kNow + 1)}, kPhone);
    EXPECT_EQ(ConversationLook::loadEarlierLabel(store, 5), "Load earlier messages");
    EXPECT_FALSE(ConversationLook::showsSpinner(store, 5));

    packets.clear();
    store.loadEarlier(5);
    EXPECT_EQ(ConversationLook::loadEarlierLabel(store, 5), "Loading\u2026");
    EXPECT_FALSE(ConversationLook::showsSpinner(store, 5));
    // Pressed again while loading: asked again.
    store.loadEarlier(5);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].readInt("rangeStartTimestamp"), kNow);
}

TEST_F(ConversationViewTest, AnEmptyThreadNotLoadingShowsNeitherSpinnerNorButton) {
    store.ingest({message(1, kNow)}, kPhone);
    store.open(5);
    store.ingest({}, kPhone);  // the phone had nothing for it
    EXPECT_FALSE(ConversationLook::showsSpinner(store, 5));
    EXPECT_FALSE(ConversationLook::loadEarlierLabel(store, 5));
}

TEST_F(ConversationViewTest, SendingNeedsAPhoneAndMoreThanBlanks) {
    store.ingest({message(1, kNow)}, kPhone);
    struct Case {
        const char* draft;
        bool hasPhone;
        bool sends;
    };
    for (const Case& c : {
             Case{"hi", true, true},
             Case{"  hi \n", true, true},
             Case{"", true, false},
             Case{"   ", true, false},
             Case{"\n\n", true, false},
             Case{" \t\n ", true, false},
             Case{"hi", false, false},
         }) {
        store.hasPhone = c.hasPhone;
        packets.clear();
        EXPECT_EQ(ConversationLook::canSend(c.hasPhone, c.draft), c.sends) << '"' << c.draft << '"';
        // Return on a draft that cannot go does nothing and keeps it.
        EXPECT_EQ(ConversationLook::send(store, conversation(), c.draft), c.sends) << c.draft;
        EXPECT_EQ(packets.size(), c.sends ? 1u : 0u) << c.draft;
    }
}

TEST_F(ConversationViewTest, ADraftThePhoneRefusesIsStillEmptiedWithoutAPendingText) {
    store.ingest({message(1, kNow)}, kPhone);
    takes = false;
    EXPECT_TRUE(ConversationLook::send(store, conversation(), "hello"));
    EXPECT_TRUE(store.pending->empty());
    takes = true;
    EXPECT_TRUE(ConversationLook::send(store, conversation(), "  hello\n"));
    ASSERT_EQ(store.pending->size(), 1u);
    EXPECT_EQ(store.pending->front().body, "hello");
    EXPECT_EQ(packets.back().type, "kdeconnect.sms.request");
    EXPECT_EQ(packets.back().readString("messageBody"), "hello");
}

TEST(ConversationViewScroll, FollowsNewMessagesAndSendsButNotPaging) {
    using ConversationLook::Scroll;
    ConversationLook::ScrollFollower follow;
    EXPECT_EQ(follow.shown(std::nullopt, 0), Scroll::jump);
    struct Step {
        const char* what;
        std::optional<int64_t> last;
        size_t pending;
        Scroll scroll;
    };
    for (const Step& s : {
             Step{"nothing changed", std::nullopt, 0, Scroll::none},
             Step{"the first page", 9, 0, Scroll::animate},
             Step{"an earlier page above", 9, 0, Scroll::none},
             Step{"a text sent", 9, 1, Scroll::animate},
             Step{"its echo (a new last id, one fewer pending)", 10, 0, Scroll::animate},
             Step{"a text sent in another thread", 10, 1, Scroll::animate},
             Step{"a new message", 11, 1, Scroll::animate},
             Step{"unrelated redraw", 11, 1, Scroll::none},
         })
        EXPECT_EQ(follow.changed(s.last, s.pending), s.scroll) << s.what;
    // A fresh showing jumps again, even to the same message.
    EXPECT_EQ(follow.shown(11, 1), Scroll::jump);
}

}  // namespace
}  // namespace conversation_look_tests
}  // namespace pontil
