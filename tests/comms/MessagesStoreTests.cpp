// The messages store on a recording `send`: merging batches, the threads the
// user opened, paging, replies and their echoes, and what attaching a phone
// keeps and drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Pontil/comms/MessagesStore.h"

namespace pontil {
namespace messages_store_tests {
namespace {

const std::string kPhone = "phone-one";
const std::string kOther = "phone-two";

SmsMessage message(int64_t id, int64_t thread, int64_t date, std::string body = "text",
                   bool incoming = true, bool read = true) {
    SmsMessage m;
    m.id = id;
    m.threadId = thread;
    m.date = date;
    m.body = std::move(body);
    m.isIncoming = incoming;
    m.isRead = read;
    m.addresses = {SmsAddress("555")};
    return m;
}

SmsMessage sent(int64_t id, int64_t thread, int64_t date, std::string body) {
    return message(id, thread, date, std::move(body), false);
}

std::vector<int64_t> idsOf(const std::vector<SmsMessage>& list) {
    std::vector<int64_t> ids;
    for (const auto& m : list) ids.push_back(m.id);
    return ids;
}

std::vector<int64_t> threadIds(const std::vector<Conversation>& list) {
    std::vector<int64_t> ids;
    for (const auto& c : list) ids.push_back(c.id);
    return ids;
}

std::vector<std::string> bodies(const std::vector<PendingText>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.body);
    return out;
}

class MessagesStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store.send = [this](const NetworkPacket& packet) {
            packets.push_back(packet);
            return sendGoesOut;
        };
        store.now = [] { return std::chrono::system_clock::time_point(std::chrono::hours(1)); };
        store.newId = [this] { return "id-" + std::to_string(++ids); };
    }
    void attached() {
        store.attach(kPhone);
        packets.clear();
    }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& p : packets) out.push_back(p.type);
        return out;
    }

    MessagesStore store;
    std::vector<NetworkPacket> packets;
    bool sendGoesOut = true;
    int ids = 0;
};

TEST_F(MessagesStoreTest, BatchesBeforeAttachOrFromAnotherPhoneChangeNothing) {
    int notices = 0;
    store.conversations.observe([&](const auto&) { ++notices; });
    store.loading.observe([&](const auto&) { ++notices; });
    store.unreadCount.observe([&](const auto&) { ++notices; });
    store.ingest({message(1, 7, 10, "hi", true, false)}, kPhone);
    EXPECT_EQ(notices, 0);

    attached();
    store.open(7);
    store.ingest({message(1, 7, 10, "hi", true, false)}, kOther);
    store.ingest({}, kOther);
    EXPECT_TRUE(store.conversations->empty());
    EXPECT_EQ(*store.loading, std::set<int64_t>{7});
    EXPECT_EQ(*store.unreadCount, 0);
}

TEST_F(MessagesStoreTest, AnEmptyBatchClearsEveryLoadingFlagAndKeepsTheOrder) {
    attached();
    store.ingest({message(1, 7, 10), message(2, 8, 20)}, kPhone);
    store.open(7);
    store.open(9);
    store.ingest({}, kPhone);
    EXPECT_TRUE(store.loading->empty());
    EXPECT_EQ(threadIds(*store.conversations), (std::vector<int64_t>{8, 7}));
}

TEST_F(MessagesStoreTest, ABatchClearsTheLoadingFlagOfEveryThreadItCarries) {
    attached();
    store.open(7);
    store.open(8);
    store.ingest({message(1, 7, 10)}, kPhone);
    EXPECT_EQ(*store.loading, std::set<int64_t>{8});
}

TEST_F(MessagesStoreTest, TheLatestOfAThreadIsTheNewestDateAndTheLaterOfEqualDates) {
    struct Case {
        const char* name;
        int64_t firstDate, secondDate;
        int64_t latestId;
    };
    for (const Case& c : {Case{"newer second", 5, 9, 2}, Case{"newer first", 9, 5, 1},
                          Case{"equal dates", 5, 5, 2}}) {
        MessagesStore fresh;
        fresh.attach(kPhone);
        fresh.ingest({message(1, 7, c.firstDate), message(2, 7, c.secondDate)}, kPhone);
        ASSERT_EQ(fresh.conversations->size(), 1u) << c.name;
        EXPECT_EQ(fresh.conversations->front().latest.id, c.latestId) << c.name;
    }
}

TEST_F(MessagesStoreTest, NamesComeFromAnyMessageUntilTheConversationHasOne) {
    attached();
    SmsMessage newest = message(1, 7, 50);
    SmsMessage older = message(2, 7, 10);
    older.addresses = {SmsAddress("555", "Ann")};
    SmsMessage renamed = message(3, 7, 5);
    renamed.addresses = {SmsAddress("555", "Annie")};
    store.ingest({newest}, kPhone);
    store.ingest({older}, kPhone);
    const Conversation& c = store.conversations->front();
    EXPECT_EQ(c.latest.id, 1) << "an older message leaves the latest";
    EXPECT_EQ(c.title(), "Ann") << "but supplies the names";
    store.ingest({renamed}, kPhone);
    EXPECT_EQ(store.conversations->front().title(), "Ann") << "names once there stay";
}

TEST_F(MessagesStoreTest, TitlesAndNumbersListThePartiesInOrder) {
    struct Case {
        std::vector<SmsAddress> addresses;
        const char* title;
        const char* numbers;
    };
    for (const Case& c :
         {Case{{}, "Unknown", ""},
          Case{{SmsAddress("555-1", "Ann"), SmsAddress("555")}, "Ann, 555", "555-1, 555"},
          Case{{SmsAddress("555", "")}, "", "555"}}) {
        Conversation conversation{1, c.addresses, {}};
        EXPECT_EQ(conversation.title(), c.title);
        EXPECT_EQ(conversation.numbers(), c.numbers);
    }
}

TEST_F(MessagesStoreTest, AHeldMessageIsReplacedByIdAndTheThreadResorted) {
    attached();
    store.open(7);
    store.ingest({message(1, 7, 10, "one"), message(2, 7, 20, "two")}, kPhone);
    store.ingest({message(1, 7, 30, "one, edited")}, kPhone);
    const auto& thread = store.threads->at(7);
    EXPECT_EQ(idsOf(thread), (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(thread.back().body, "one, edited");
}

TEST_F(MessagesStoreTest, OnlyOpenedThreadsCollectMessages) {
    attached();
    store.open(7);
    store.ingest({message(1, 7, 10), message(2, 8, 20)}, kPhone);
    EXPECT_EQ(store.threads->size(), 1u);
    EXPECT_TRUE(store.threads->contains(7));
    EXPECT_EQ(store.conversations->size(), 2u);
}

// The store merges a batch at once; the order must be the one that merging
// message by message, re-sorting each time, gives, equal dates included.
class StepwiseReference {
  public:
    void ingest(const SmsMessage& m) {
        auto& list = threads[m.threadId];
        auto held = std::find_if(list.begin(), list.end(),
                                 [&](const SmsMessage& x) { return x.id == m.id; });
        if (held != list.end())
            *held = m;
        else
            list.push_back(m);
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.date < b.date; });
        auto c = std::find_if(conversations.begin(), conversations.end(),
                              [&](const Conversation& x) { return x.id == m.threadId; });
        if (c == conversations.end())
            conversations.push_back({m.threadId, m.addresses, m});
        else if (m.date >= c->latest.date)
            c->latest = m;
    }
    void sortConversations() {
        std::stable_sort(
            conversations.begin(), conversations.end(),
            [](const auto& a, const auto& b) { return a.latest.date > b.latest.date; });
    }
    std::map<int64_t, std::vector<SmsMessage>> threads;
    std::vector<Conversation> conversations;
};

TEST_F(MessagesStoreTest, BatchesOrderAsMessageByMessageMergingDoes) {
    // Few ids, threads and dates, so ids repeat and dates tie often.
    std::mt19937 random(46);
    for (int round = 0; round < 40; ++round) {
        MessagesStore merged;
        merged.attach(kPhone);
        StepwiseReference reference;
        for (int64_t thread = 1; thread <= 3; ++thread) merged.open(thread);
        for (int batch = 0; batch < 6; ++batch) {
            std::vector<SmsMessage> messages;
            const int size = int(random() % 8);
            for (int i = 0; i < size; ++i) {
                auto m = message(random() % 6, 1 + random() % 3, random() % 4,
                                 "b" + std::to_string(batch * 10 + i));
                messages.push_back(m);
                reference.ingest(m);
            }
            merged.ingest(messages, kPhone);
            reference.sortConversations();
            ASSERT_EQ(*merged.threads, reference.threads) << "round " << round;
            ASSERT_EQ(*merged.conversations, reference.conversations) << "round " << round;
        }
    }
}

// The list set as a whole, at the length it had: each arrival still lands
// in its own thread's conversation, as merging into that list does.
TEST_F(MessagesStoreTest, AListSetAtTheSameLengthTakesEachMessageIntoItsOwnConversation) {
    struct Case {
        const char* what;
        std::vector<int64_t> set;  // the threads of the list set, in its order
        SmsMessage arrival;
    };
    const Case cases[] = {
        {"the same threads in the other order, to the first",
         {7, 8},
         message(3, 7, 60, "to seven")},
        {"the same threads in the other order, to the second",
         {7, 8},
         message(3, 8, 70, "to eight")},
        {"another thread in place of one", {9, 7}, message(3, 8, 60, "to eight")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessagesStore fresh;
        fresh.attach(kPhone);
        fresh.ingest({message(1, 7, 10, "seven"), message(2, 8, 20, "eight")}, kPhone);
        ASSERT_EQ(threadIds(*fresh.conversations), (std::vector<int64_t>{8, 7}));
        StepwiseReference reference;
        int64_t date = 50;  // newest first, as the store keeps it
        for (int64_t thread : c.set) {
            auto m = message(100 + thread, thread, date -= 10, "held " + std::to_string(thread));
            reference.conversations.push_back({thread, m.addresses, m});
        }
        fresh.conversations = reference.conversations;
        fresh.ingest({c.arrival}, kPhone);
        reference.ingest(c.arrival);
        reference.sortConversations();
        EXPECT_EQ(*fresh.conversations, reference.conversations);
    }
}

TEST_F(MessagesStoreTest, ManyConversationsMoveAsMessageByMessageMergingDoesAcrossPhones) {
    // Many threads, few of them opened, and dates that mostly rise, so
    // conversations overtake each other; one store that changes phones
    // between rounds must start each one from an empty list.
    std::mt19937 random(47);
    MessagesStore merged;
    for (int round = 0; round < 30; ++round) {
        merged.attach(round % 2 ? kOther : kPhone);
        StepwiseReference reference;
        for (int64_t thread = 1; thread <= 3; ++thread) merged.open(thread);
        for (int batch = 0; batch < 8; ++batch) {
            std::vector<SmsMessage> messages;
            const int size = int(random() % 12);
            for (int i = 0; i < size; ++i) {
                auto m = message(random() % 40, 1 + random() % 12, batch * 3 + random() % 5,
                                 "b" + std::to_string(batch * 20 + i));
                messages.push_back(m);
                reference.ingest(m);
            }
            merged.ingest(messages, round % 2 ? kOther : kPhone);
            reference.sortConversations();
            ASSERT_EQ(*merged.conversations, reference.conversations) << "round " << round;
            for (int64_t thread = 1; thread <= 3; ++thread) {
                if (!reference.threads.contains(thread)) continue;
                ASSERT_EQ(merged.threads->at(thread), reference.threads[thread])
                    << "round " << round;
            }
        }
    }
}

TEST_F(MessagesStoreTest, OpeningAsksOnceAndOnlySelectsAfterwards) {
    attached();
    store.open(7);
    EXPECT_EQ(types(), std::vector<std::string>{"kdeconnect.sms.request_conversation"});
    EXPECT_EQ(*store.selected, 7);
    store.ingest({}, kPhone);
    store.open(8);
    packets.clear();
    store.open(7);
    EXPECT_TRUE(packets.empty());
    EXPECT_EQ(*store.loading, std::set<int64_t>{8}) << "no flag for the thread opened before";
    EXPECT_EQ(*store.selected, 7);
}

TEST_F(MessagesStoreTest, LoadingEarlierPagesBeforeTheOldestHeldMessage) {
    attached();
    store.open(7);
    store.loadEarlier(8);
    store.ingest({}, kPhone);
    packets.clear();
    store.loadEarlier(7);  // opened, nothing held yet
    EXPECT_TRUE(packets.empty());
    EXPECT_TRUE(store.loading->empty());

    store.ingest({message(1, 7, 300), message(2, 7, 200)}, kPhone);
    store.loadEarlier(7);
    ASSERT_EQ(packets.size(), 1u);
    auto request = Sms::conversationRequest(packets[0]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->before, 200);
    EXPECT_EQ(*store.loading, std::set<int64_t>{7});
}

TEST_F(MessagesStoreTest, RepliesAreTrimmedAndPendingOnlyWhenSent) {
    attached();
    Conversation c{7, {SmsAddress("555"), SmsAddress("556")}, message(1, 7, 10)};
    store.reply(c, " \n\t ");
    EXPECT_TRUE(packets.empty());

    store.reply(c, "  hi \n");
    ASSERT_EQ(packets.size(), 1u);
    auto request = Sms::sendRequest(packets[0]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->body, "hi");
    EXPECT_EQ(request->addresses, (std::vector<std::string>{"555", "556"}));
    ASSERT_EQ(store.pending->size(), 1u);
    EXPECT_EQ(store.pending->front(),
              (PendingText{"id-1", 7, "hi",
                           std::chrono::system_clock::time_point(std::chrono::hours(1))}));

    sendGoesOut = false;
    store.reply(c, "lost");
    EXPECT_EQ(bodies(*store.pending), std::vector<std::string>{"hi"});
    store.send = nullptr;
    store.reply(c, "nowhere");
    EXPECT_EQ(store.pending->size(), 1u);
    EXPECT_EQ(store.pendingIn(7).size(), 1u);
    EXPECT_TRUE(store.pendingIn(8).empty());
}

TEST_F(MessagesStoreTest, ARepliesSimIsTheNewestHeldMessagesElseTheLatests) {
    struct Case {
        const char* name;
        std::optional<int64_t> heldSim;  // none: nothing held
        bool holds;
        std::optional<int64_t> latestSim;
        std::optional<int64_t> chosen;
    };
    for (const Case& c :
         {Case{"held and known", 2, true, 1, 2}, Case{"held, unknown", std::nullopt, true, 1, 1},
          Case{"nothing held", std::nullopt, false, 1, 1},
          Case{"none known", std::nullopt, false, std::nullopt, std::nullopt}}) {
        MessagesStore fresh;
        std::vector<NetworkPacket> out;
        fresh.send = [&](const NetworkPacket& p) {
            out.push_back(p);
            return true;
        };
        fresh.attach(kPhone);
        SmsMessage latest = message(9, 7, 100);
        latest.subscriptionId = c.latestSim;
        if (c.holds) {
            fresh.open(7);
            SmsMessage held = message(1, 7, 50);
            held.subscriptionId = c.heldSim;
            SmsMessage older = message(2, 7, 40);
            older.subscriptionId = 3;
            fresh.ingest({held, older}, kPhone);
        }
        out.clear();
        fresh.reply(Conversation{7, {SmsAddress("555")}, latest}, "yes");
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(Sms::sendRequest(out[0])->subscriptionId, c.chosen) << c.name;
    }
}

TEST_F(MessagesStoreTest, AnOutgoingEchoWithTheSameBodyEndsPendingTexts) {
    struct Case {
        const char* name;
        SmsMessage echo;
        std::vector<std::string> left;
    };
    for (const Case& c :
         {Case{"outgoing OK, other thread", sent(5, 8, 20, "OK"), {"fine"}},
          Case{"incoming OK", message(5, 7, 20, "OK"), {"OK", "fine", "OK"}},
          Case{"outgoing OK and a space", sent(5, 7, 20, "OK "), {"OK", "fine", "OK"}}}) {
        MessagesStore fresh;
        fresh.send = [](const NetworkPacket&) { return true; };
        fresh.attach(kPhone);
        Conversation in7{7, {SmsAddress("555")}, message(1, 7, 10)};
        Conversation in9{9, {SmsAddress("557")}, message(2, 9, 10)};
        fresh.reply(in7, "OK");
        fresh.reply(in9, "fine");
        fresh.reply(in9, "OK");
        fresh.ingest({c.echo}, kPhone);
        EXPECT_EQ(bodies(*fresh.pending), c.left) << c.name;
    }
}

TEST_F(MessagesStoreTest, ComposingTrimsAndSaysWhetherItWentOut) {
    attached();
    EXPECT_TRUE(store.compose("  +1 555 0100 ", " hello\n"));
    ASSERT_EQ(packets.size(), 1u);
    auto request = Sms::sendRequest(packets[0]);
    EXPECT_EQ(request->addresses, std::vector<std::string>{"+1 555 0100"});
    EXPECT_EQ(request->body, "hello");
    EXPECT_FALSE(request->subscriptionId);
    EXPECT_TRUE(store.pending->empty());

    packets.clear();
    EXPECT_FALSE(store.compose("555", "\n\n"));
    EXPECT_FALSE(store.compose(" \t", "hello"));
    EXPECT_TRUE(packets.empty());
    sendGoesOut = false;
    EXPECT_FALSE(store.compose("555", "hello"));
    store.send = nullptr;
    EXPECT_FALSE(store.compose("555", "hello"));
}

TEST_F(MessagesStoreTest, UnreadCountsConversationsByTheirLatestMessage) {
    attached();
    int notices = 0;
    store.unreadCount.observe([&](int) { ++notices; });
    store.ingest({message(1, 7, 10, "a", true, false), message(2, 7, 11, "b", true, false),
                  message(3, 8, 10, "c", true, false), message(4, 8, 20, "mine", false, true),
                  message(5, 9, 10, "d", true, true)},
                 kPhone);
    EXPECT_EQ(*store.unreadCount, 1) << "two unread messages of one thread count once; a thread "
                                        "answered from the phone counts as read";
    EXPECT_EQ(notices, 1);
    store.ingest({message(6, 9, 30, "e", true, false)}, kPhone);
    EXPECT_EQ(*store.unreadCount, 2);
    store.attach(kOther);
    EXPECT_EQ(*store.unreadCount, 0);
}

TEST_F(MessagesStoreTest, AttachingAsksForConversationsThenContactsAndReopensThreads) {
    store.attach(kPhone);
    EXPECT_EQ(types(), (std::vector<std::string>{"kdeconnect.sms.request_conversations",
                                                 "pontil.contacts.request"}));
    EXPECT_TRUE(*store.hasPhone);
    store.open(7);
    store.open(8);
    packets.clear();
    store.attach(kPhone);
    ASSERT_EQ(packets.size(), 4u);
    for (size_t i : {2u, 3u}) {
        auto request = Sms::conversationRequest(packets[i]);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->threadId, int64_t(i + 5));
        EXPECT_EQ(request->count, 50);
        EXPECT_FALSE(request->before);
    }
    store.send = nullptr;
    store.attach(kPhone);  // nothing to send through: no harm
    EXPECT_TRUE(*store.hasPhone);
}

TEST_F(MessagesStoreTest, TheSamePhoneKeepsEverythingAnotherPhoneStartsAfresh) {
    attached();
    store.ingest({message(1, 7, 10)}, kPhone);
    store.open(7);
    store.open(8);
    store.ingest({message(2, 7, 20)}, kPhone);
    store.contacts = std::vector<PhoneContact>{PhoneContact{"Ann", {"555"}}};
    store.reply(store.conversations->front(), "on my way");
    store.hasPhone = false;

    store.attach(kPhone);
    EXPECT_EQ(store.conversations->size(), 1u);
    EXPECT_EQ(store.threads->size(), 1u);
    EXPECT_EQ(*store.loading, std::set<int64_t>{8});
    EXPECT_EQ(store.pending->size(), 1u);
    EXPECT_EQ(store.contacts->size(), 1u);
    EXPECT_EQ(*store.selected, 8);

    store.attach(kOther);
    EXPECT_EQ(store.deviceId, kOther);
    EXPECT_TRUE(store.conversations->empty());
    EXPECT_TRUE(store.threads->empty());
    EXPECT_TRUE(store.requested.empty());
    EXPECT_FALSE(*store.selected);
    EXPECT_TRUE(store.contacts->empty());
    // The former phone's texts and page requests do not leak into the new
    // phone's threads of the same ids.
    EXPECT_TRUE(store.pending->empty());
    EXPECT_TRUE(store.loading->empty());
    EXPECT_TRUE(store.pendingIn(7).empty());
}

TEST_F(MessagesStoreTest, TheSelectedConversationIsFoundById) {
    attached();
    EXPECT_FALSE(store.selectedConversation());
    store.ingest({message(1, 7, 10), message(2, 8, 20)}, kPhone);
    store.open(7);
    ASSERT_TRUE(store.selectedConversation());
    EXPECT_EQ(store.selectedConversation()->id, 7);
    store.open(9);
    EXPECT_FALSE(store.selectedConversation());
}

}  // namespace
}  // namespace messages_store_tests
}  // namespace pontil
