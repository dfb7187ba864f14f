// The messages window's decisions over a real store on a recording `send`:
// the search, the rows' snippets and unread dots, the overlays and empty
// states, and what showing the window asks of the phone.
#include <gtest/gtest.h>

#include "Pontil/comms/MessagesWindowLook.h"

namespace pontil {
namespace messages_window_look_tests {
namespace {

const std::string kPhone = "phone-one";

SmsMessage latest(int64_t thread, std::string body, std::vector<SmsAddress> addresses,
                  bool incoming = true, bool read = true) {
    SmsMessage m;
    m.id = thread * 100;
    m.threadId = thread;
    m.date = 1000 - thread;
    m.body = std::move(body);
    m.addresses = std::move(addresses);
    m.isIncoming = incoming;
    m.isRead = read;
    return m;
}

std::vector<int64_t> idsOf(const std::vector<Conversation>& list) {
    std::vector<int64_t> ids;
    for (const auto& c : list) ids.push_back(c.id);
    return ids;
}

class MessagesWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store.send = [this](const NetworkPacket& packet) {
            sent.push_back(packet.type);
            threads.push_back(packet.readInt("threadID").value_or(-1));
            return true;
        };
    }
    void fill() {
        store.attach(kPhone);
        store.ingest({latest(1, "See you at noon", {SmsAddress("+1 555 0100", "Anna Berg")}),
                      latest(2, "Parcel is here", {SmsAddress("+44 20 7946 0000")}),
                      latest(3, "ok", {SmsAddress("0700", "Ömer"), SmsAddress("0800")})},
                     kPhone);
        sent.clear();
        threads.clear();
    }
    MessagesStore store;
    std::vector<std::string> sent;
    std::vector<int64_t> threads;
};

TEST_F(MessagesWindowTest, SearchMatchesTitlesNumbersAndBodies) {
    fill();
    struct Case {
        const char* query;
        std::vector<int64_t> found;
    };
    for (const Case& c : {
             Case{"", {1, 2, 3}}, Case{"  \t ", {1, 2, 3}},
             Case{"ANN", {1}},           // title, ignoring case
             Case{"555", {1}},           // the number under a contact's title
             Case{" 7946 ", {2}},        // trimmed, a nameless number
             Case{"parcel", {2}},        // a word of the latest body
             Case{"ömer", {3}},          // a title beyond ASCII
             Case{"+44 20", {2}},        // numbers as a plain substring
             Case{"no such thing", {}},  // nothing matches
         })
        EXPECT_EQ(idsOf(MessagesWindowLook::filtered(*store.conversations, c.query, "en_GB")),
                  c.found)
            << '"' << c.query << '"';
}

TEST_F(MessagesWindowTest, SearchIgnoresCaseInTheUsersLocale) {
    // In Turkish the capital of i is the dotted İ, not I.
    std::vector<Conversation> list{{7, {SmsAddress("1", "İpek")}, latest(7, "", {})}};
    EXPECT_EQ(MessagesWindowLook::filtered(list, "ipek", "tr_TR").size(), 1u);
    EXPECT_EQ(MessagesWindowLook::filtered(list, "IPEK", "tr_TR").size(), 0u);
}

TEST_F(MessagesWindowTest, ASearchWithoutMatchesShowsAnEmptyListWithoutOverlay) {
    fill();
    EXPECT_TRUE(MessagesWindowLook::filtered(*store.conversations, "zzz").empty());
    EXPECT_FALSE(MessagesWindowLook::overlay(store));
}

TEST_F(MessagesWindowTest, SnippetsAndUnreadDots) {
    SmsAttachment photo;
    photo.partId = 1;
    struct Case {
        const char* what;
        std::string body;
        bool incoming;
        bool read;
        bool attachment;
        const char* snippet;
        bool unread;
    };
    for (const Case& c : {
             Case{"incoming text", "Hi", true, true, false, "Hi", false},
             Case{"unread text", "Hi", true, false, false, "Hi", true},
             Case{"sent text", "Hi", false, true, false, "You: Hi", false},
             Case{"sent, never read flag", "Hi", false, false, false, "You: Hi", false},
             Case{"incoming photo", "", true, true, true, "Photo", false},
             Case{"sent photo", "", false, true, true, "You: Photo", false},
             Case{"photo with a caption", "Look", true, true, true, "Look", false},
             Case{"sent, nothing at all", "", false, true, false, "You: ", false},
         }) {
        Conversation conversation{1, {}, latest(1, c.body, {}, c.incoming, c.read)};
        if (c.attachment) conversation.latest.attachments = {photo};
        EXPECT_EQ(MessagesWindowLook::snippet(conversation), c.snippet) << c.what;
        EXPECT_EQ(MessagesWindowLook::isUnread(conversation), c.unread) << c.what;
    }
}

TEST_F(MessagesWindowTest, OverlaysEmptyStatesAndToolbarFollowThePhone) {
    using Overlay = MessagesWindowLook::Overlay;
    EXPECT_EQ(MessagesWindowLook::overlay(store),
              (Overlay{false, "Connect your phone to see texts"}));
    EXPECT_FALSE(MessagesWindowLook::toolbarEnabled(store));
    EXPECT_EQ(MessagesWindowLook::emptyDetail(false),
              (MessagesWindowLook::EmptyDetail{
                  "Your phone isn't connected",
                  "Open Pontil on your phone and make sure it's on the same Wi-Fi."}));

    store.attach(kPhone);
    EXPECT_EQ(MessagesWindowLook::overlay(store), (Overlay{true, "Loading your texts\u2026"}));
    EXPECT_TRUE(MessagesWindowLook::toolbarEnabled(store));
    EXPECT_EQ(MessagesWindowLook::emptyDetail(true),
              (MessagesWindowLook::EmptyDetail{"Choose a conversation", std::nullopt}));

    fill();
    EXPECT_FALSE(MessagesWindowLook::overlay(store));
    // The phone goes: the texts stay, the buttons do not.
    store.hasPhone = false;
    EXPECT_FALSE(MessagesWindowLook::overlay(store));
    EXPECT_FALSE(MessagesWindowLook::toolbarEnabled(store));
}

TEST_F(MessagesWindowTest, ShowingAnEmptyStoreAsksForEverythingAgain) {
    store.attach(kPhone);
    store.open(4);
    store.open(9);
    sent.clear();
    threads.clear();
    MessagesWindowLook::shown(store);
    EXPECT_EQ(sent,
              (std::vector<std::string>{
                  "kdeconnect.sms.request_conversations", "pontil.contacts.request",
                  "kdeconnect.sms.request_conversation", "kdeconnect.sms.request_conversation"}));
    EXPECT_EQ(threads, (std::vector<int64_t>{-1, -1, 4, 9}));
}

TEST_F(MessagesWindowTest, ShowingAFullStoreOrOneWithoutSendSendsNothing) {
    fill();
    MessagesWindowLook::shown(store);
    EXPECT_TRUE(sent.empty());

    MessagesStore unbound;
    MessagesWindowLook::shown(unbound);  // no callback: nothing, and no crash
    EXPECT_TRUE(unbound.conversations->empty());
}

TEST_F(MessagesWindowTest, ChoosingARowOpensItAndClearingTheSelectionKeepsIt) {
    fill();
    MessagesWindowLook::choose(store, 2);
    EXPECT_EQ(*store.selected, 2);
    EXPECT_EQ(sent, (std::vector<std::string>{"kdeconnect.sms.request_conversation"}));
    MessagesWindowLook::choose(store, std::nullopt);
    EXPECT_EQ(*store.selected, 2);
    ASSERT_TRUE(store.selectedConversation());
    EXPECT_EQ(store.selectedConversation()->id, 2);
}

TEST_F(MessagesWindowTest, NamelessConversationsAreTitledByTheirNumbers) {
    fill();
    const Conversation& nameless = (*store.conversations)[1];
    EXPECT_EQ(nameless.title(), "+44 20 7946 0000");
    EXPECT_EQ(nameless.title(), nameless.numbers());
}

}  // namespace
}  // namespace messages_window_look_tests
}  // namespace pontil
