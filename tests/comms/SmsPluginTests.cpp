// The messages store and its two plugins between two running instances, the
// test playing the phone: what the store asks for on the wire, and what the
// phone's answers do to it.
#include <gtest/gtest.h>

#include "Pontil/comms/ContactsPlugin.h"
#include "Pontil/comms/MessagesStore.h"
#include "Pontil/comms/SmsPlugin.h"
#include "PontilKit/link/Device.h"
#include "tests/comms/PhoneLinkSupport.h"

namespace pontil {
namespace {

// The packet body as wire text, for exact comparisons (keys are sorted).
std::string wire(const JSONObject& body) {
    return JSONValue(body).encoded().value_or("?");
}

SmsMessage text(int64_t id, int64_t thread, int64_t date, std::optional<int64_t> sim = {}) {
    SmsMessage m;
    m.id = id;
    m.threadId = thread;
    m.date = date;
    m.body = "hello " + std::to_string(id);
    m.addresses = {SmsAddress("+15550100", "Ann")};
    m.subscriptionId = sim;
    return m;
}

// The store on the computer sends through its device for the phone; the
// plugins get what the phone sends, as the router would hand it on.
class SmsPluginLinkTest : public test::PhoneLink {
  protected:
    void SetUp() override {
        PhoneLink::SetUp();
        store.send = [this](const NetworkPacket& packet) { return onComputer->send(packet); };
        sms.onMessages = [this](const std::vector<SmsMessage>& batch, const std::string& from) {
            store.ingest(batch, from);
        };
    }
    // Attaches the store to the phone and waits for its two requests.
    void attach() {
        const size_t mark = phoneMark();
        store.attach(onComputer->id());
        phoneGot(mark, 2);
    }
    // The phone sends `packet`; the plugin takes it on this thread.
    void phoneSends(const NetworkPacket& packet) {
        NetworkPacket got = fromPhone(packet);
        sms.onPacket(got, onComputer);
    }
    // The body of the one packet the phone gets from `action`.
    JSONObject asked(const std::function<void()>& action, const char* type) {
        const size_t mark = phoneMark();
        action();
        auto got = phoneGot(mark, 1);
        if (got.size() != 1) {
            ADD_FAILURE() << "expected one packet, got " << got.size();
            return {};
        }
        EXPECT_EQ(got[0].type, type);
        return got[0].body;
    }

    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const auto& p : *store.pending) out.push_back(p.body);
        return out;
    }

    MessagesStore store;
    SmsPlugin sms;
};

TEST_F(SmsPluginLinkTest, AttachingAsksForConversationsThenContacts) {
    const size_t mark = phoneMark();
    store.attach(onComputer->id());
    auto got = phoneGot(mark, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, "kdeconnect.sms.request_conversations");
    EXPECT_EQ(got[1].type, "pontil.contacts.request");
    EXPECT_TRUE(got[0].body.empty());
    EXPECT_TRUE(got[1].body.empty());
}

TEST_F(SmsPluginLinkTest, OpeningAsksOnceForFiftyAndPagingCarriesTheOldestDate) {
    attach();
    auto first = asked([&] { store.open(42); }, "kdeconnect.sms.request_conversation");
    EXPECT_EQ(wire(first), wire(JSONObject{{"threadID", 42}, {"numberToRequest", 50}}));

    phoneSends(Sms::messagesPacket({text(2, 42, 1700000000500), text(1, 42, 1700000000100)}));
    ASSERT_EQ(store.threads->at(42).size(), 2u);
    EXPECT_TRUE(store.loading->empty());

    const size_t mark = phoneMark();
    store.open(42);  // already open: nothing goes out
    auto paging = asked([&] { store.loadEarlier(42); }, "kdeconnect.sms.request_conversation");
    EXPECT_EQ(wire(paging), wire(JSONObject{{"threadID", 42},
                                            {"numberToRequest", 50},
                                            {"rangeStartTimestamp", 1700000000100}}));
    EXPECT_EQ(phoneMark(), mark + 1);
}

TEST_F(SmsPluginLinkTest, RepliesGoOutAsVersionTwoWithTheSimOnlyWhenKnown) {
    attach();
    phoneSends(Sms::messagesPacket({text(1, 7, 100), text(2, 8, 200, 3)}));
    const auto& list = *store.conversations;
    ASSERT_EQ(list.size(), 2u);

    auto withSim = asked([&] { store.reply(list[0], " see you \n"); }, "kdeconnect.sms.request");
    EXPECT_EQ(wire(withSim),
              wire(JSONObject{{"version", 2},
                              {"messageBody", "see you"},
                              {"addresses", JSONArray{JSONObject{{"address", "+15550100"}}}},
                              {"subID", 3}}));
    auto without = asked([&] { store.reply(list[1], "ok"); }, "kdeconnect.sms.request");
    EXPECT_FALSE(without.contains("subID"));
    EXPECT_EQ(without.at("version").intValue(), 2);
    EXPECT_EQ(bodies(), (std::vector<std::string>{"see you", "ok"}));

    // The phone's echo of the sent text ends its pending state.
    SmsMessage echo = text(3, 8, 300, 3);
    echo.isIncoming = false;
    echo.body = "see you";
    phoneSends(Sms::messagesPacket({echo}));
    EXPECT_EQ(bodies(), std::vector<std::string>{"ok"});
}

TEST_F(SmsPluginLinkTest, APacketWithoutAListIsAnEmptyBatch) {
    attach();
    store.open(7);
    phoneSends(NetworkPacket("kdeconnect.sms.messages", {{"messages", "none"}}));
    EXPECT_TRUE(store.loading->empty());
}

TEST(SmsPlugin, TakesMessagesOnly) {
    EXPECT_EQ(SmsPlugin().incoming(), PacketTypeSet{"kdeconnect.sms.messages"});
    EXPECT_EQ(ContactsPlugin().incoming(), PacketTypeSet{"pontil.contacts"});
}

// Two phones on one computer; only the messages phone's contacts count.
class ContactsPluginTest : public test::PhoneLink {};

TEST_F(ContactsPluginTest, ContactsFromAnotherDeviceAreIgnored) {
    const char* id = "c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3";
    auto certificate = std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(
        id, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))));
    auto second =
        launch(id, certificate, "c.json", [](test::Instance& i) { i.type = DeviceType::phone; });
    ASSERT_NO_THROW(test::connectOrThrow(*computer->lan, second->announced(), test::kLoopback));
    auto onSecond = second->device();
    auto secondOnComputer = computer->device(1);
    ASSERT_TRUE(onSecond && secondOnComputer);
    secondOnComputer->requestPair();
    ASSERT_TRUE(second->codes.waitForCount(1));
    onSecond->accept();
    ASSERT_TRUE(second->hasState(PairState::paired));
    // The computer's side too, before the second phone sends.
    ASSERT_TRUE(computer->states.waitUntil(
        [&](const std::vector<PairState>&) { return secondOnComputer->isPaired(); }));

    MessagesStore store;
    store.attach(onComputer->id());
    ContactsPlugin plugin;
    std::vector<std::string> senders;
    // As the application keeps them: only the messages phone's.
    plugin.onContacts = [&](const std::vector<PhoneContact>& contacts, const std::string& from) {
        senders.push_back(from);
        if (store.deviceId == from) store.contacts = contacts;
    };
    auto fromSecond = [&](const NetworkPacket& packet) {
        const size_t before = computer->received.items().size();
        EXPECT_TRUE(onSecond->send(packet));
        EXPECT_TRUE(computer->received.waitForCount(before + 1));
        auto all = computer->received.items();
        return all.size() > before ? all[before] : NetworkPacket();
    };

    plugin.onPacket(fromSecond(PhoneContacts::packet({{"Bob", {"556"}}})), secondOnComputer);
    EXPECT_TRUE(store.contacts->empty());
    plugin.onPacket(fromPhone(PhoneContacts::packet({{"Ann", {" 555 "}}, {"", {"1"}}})),
                    onComputer);
    EXPECT_EQ(*store.contacts, (std::vector<PhoneContact>{{"Ann", {"555"}}}));
    EXPECT_EQ(senders, (std::vector<std::string>{second->id, test::kDeviceBId}));
}

}  // namespace
}  // namespace pontil
