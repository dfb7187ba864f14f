// The notification share over a store the test fills, an app catalogue the
// test installs, kit devices that record what they are sent and a virtual
// clock: what each poll sends to whom, the icons' single trip per device,
// the answers to a computer's request, and the readability reports.
#include <gtest/gtest.h>

#include "Pontil/comms/NotificationSharePlugin.h"
#include "Pontil/platform/fake/FakeAppCatalog.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/comms/SharePeers.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace notification_share_plugin_tests {
namespace {

using namespace std::chrono_literals;
using Record = NotificationCenterStore::Record;

// A database whose rows the test sets; nothing while unreadable.
class FakeStore : public NotificationCenterStore {
  public:
    FakeStore() : NotificationCenterStore("") {}
    std::optional<std::vector<Record>> read(int32_t limit) const override {
        std::lock_guard guard(lock);
        if (!rows) return std::nullopt;
        auto out = *rows;
        if (out.size() > size_t(limit)) out.resize(size_t(limit));
        return out;
    }
    void set(std::optional<std::vector<Record>> next) {
        std::lock_guard guard(lock);
        rows = std::move(next);
    }

    mutable std::mutex lock;
    std::optional<std::vector<Record>> rows;
};

Record row(int64_t id, std::string app = "org.gnome.Calculator", std::string title = "Title",
           std::string body = "Body", std::string subtitle = "") {
    return {id,
            std::move(app),
            std::move(title),
            std::move(subtitle),
            std::move(body),
            std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000 + id))};
}

// Newest first, as the database gives them.
std::vector<Record> rows(std::initializer_list<int64_t> ids) {
    std::vector<Record> out;
    for (auto id : ids) out.push_back(row(id));
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.id > b.id; });
    return out;
}

// "id" of each notification packet, "-id" for a withdrawal.
std::vector<std::string> summary(const std::vector<NetworkPacket>& packets) {
    std::vector<std::string> out;
    for (const auto& p : packets) {
        if (p.type != PacketType::notification) continue;
        out.push_back((p.readBool("isCancel") == true ? "-" : "") +
                      p.readString("id").value_or(""));
    }
    return out;
}

class NotificationSharePluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        catalog->install("org.gnome.Calculator", {"Calculator", std::vector<uint8_t>{1, 2, 3}});
        catalog->install("firefox", {"Firefox", std::nullopt});
        defaults->set("sharesNotifications", JSONValue(true));
        NotificationSharePlugin::Options options;
        options.store = store;
        options.icons = icons;
        options.defaults = defaults;
        options.queue = queue;
        plugin = std::make_shared<NotificationSharePlugin>(registry, options);
        plugin->onAccessChange = [this](bool readable) { reports.push_back(readable); };
    }
    test::SharePeer& peer(test::SharePeerSetup setup) {
        peers.push_back(std::make_unique<test::SharePeer>(setup));
        registry->insert(peers.back()->device);
        return *peers.back();
    }
    // The baseline poll, at start.
    void startWith(std::optional<std::vector<Record>> baseline) {
        store->set(std::move(baseline));
        plugin->start();
        queue->runPending();
    }
    void nextPoll(std::optional<std::vector<Record>> next) {
        store->set(std::move(next));
        queue->advance(NotificationSharePlugin::kInterval);
    }

    test::TempFolder folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<FakeAppCatalog> catalog = std::make_shared<FakeAppCatalog>();
    std::shared_ptr<AppIcons> icons = std::make_shared<AppIcons>(catalog, folder.path() / "icons");
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<DeviceRegistry> registry = std::make_shared<DeviceRegistry>();
    std::shared_ptr<NotificationSharePlugin> plugin;
    std::vector<std::unique_ptr<test::SharePeer>> peers;
    std::vector<bool> reports;
};

TEST_F(NotificationSharePluginTest, TheFirstPollOnlySetsTheBaseline) {
    auto& phone = peer({"phone"});
    startWith(rows({1, 2}));
    EXPECT_TRUE(phone.channel->take().empty());
    EXPECT_EQ(reports, (std::vector<bool>{true}));
    // The timer goes on every three seconds.
    nextPoll(rows({1, 2, 3}));
    EXPECT_EQ(summary(phone.channel->take()), (std::vector<std::string>{"mac.3"}));
}

TEST_F(NotificationSharePluginTest, SendsWhatCameOldestFirstAndWithdrawsWhatWent) {
    auto& phone = peer({"phone"});
    auto& laptop = peer({"laptop", DeviceType::laptop});
    startWith(rows({1, 2}));
    nextPoll(rows({2, 3, 4}));
    for (auto* p : {&phone, &laptop})
        EXPECT_EQ(summary(p->channel->take()),
                  (std::vector<std::string>{"mac.3", "mac.4", "-mac.1"}));
    // The same rows again: nothing new, nothing gone.
    nextPoll(rows({2, 3, 4}));
    EXPECT_TRUE(phone.channel->take().empty());
}

TEST_F(NotificationSharePluginTest, OlderRowsPushedOutOfTheHundredAreWithdrawn) {
    auto& phone = peer({"phone"});
    std::vector<Record> all;
    for (int64_t id = 100; id >= 1; --id) all.push_back(row(id));
    startWith(all);
    for (int64_t id = 150; id >= 101; --id) all.insert(all.begin() + (150 - id), row(id));
    nextPoll(all);
    auto sent = summary(phone.channel->take());
    ASSERT_EQ(sent.size(), 100u);
    EXPECT_EQ(sent.front(), "mac.101");
    EXPECT_EQ(sent[49], "mac.150");
    for (int64_t id = 1; id <= 50; ++id)
        EXPECT_NE(std::find(sent.begin(), sent.end(), "-mac." + std::to_string(id)), sent.end())
            << id;
}

TEST_F(NotificationSharePluginTest, OnlyPairedPhonesAndComputersThatTakeNotificationsGetThem) {
    auto& phone = peer({"phone"});
    auto& tablet = peer({"tablet", DeviceType::tablet});
    auto& desktop = peer({"desktop", DeviceType::desktop});
    auto& tv = peer({"tv", DeviceType::tv});
    auto& unpaired = peer({"unpaired", DeviceType::phone, false});
    auto& deaf = peer({"deaf", DeviceType::phone, true, false});
    startWith(rows({1}));
    nextPoll(rows({2}));
    for (auto* p : {&phone, &tablet, &desktop})
        EXPECT_EQ(summary(p->channel->take()), (std::vector<std::string>{"mac.2", "-mac.1"}));
    for (auto* p : {&tv, &unpaired, &deaf})
        EXPECT_TRUE(summary(p->channel->take()).empty()) << p->device->id();
}

TEST_F(NotificationSharePluginTest, WhatANotificationCarries) {
    catalog->install("com.example.mail", {"Mail", std::nullopt});
    struct Case {
        const char* name;
        Record record;
        std::optional<PhoneNotification> expected;
    } cases[] = {
        {"all texts", row(7, "com.example.mail", "Anna", "Body", "Sub"),
         PhoneNotification{"mac.7", "Mail", "Anna", "Sub\nBody", 1'700'000'007'000}},
        {"an empty title takes the app's name", row(8, "com.example.mail", "", "Only body"),
         PhoneNotification{"mac.8", "Mail", "Mail", "Only body", 1'700'000'008'000}},
        {"a title alone", row(9, "com.example.mail", "Hi", ""),
         PhoneNotification{"mac.9", "Mail", "Hi", "", 1'700'000'009'000}},
        {"nothing to say", row(10, "com.example.mail", "", "", ""), std::nullopt},
        {"an app not installed keeps its id", row(11, "org.example.gone", "T", "B"),
         PhoneNotification{"mac.11", "org.example.gone", "T", "B", 1'700'000'011'000}},
        {"ours", row(12, "com.varnholt.pontil"), std::nullopt},
        {"our helpers'", row(13, "com.varnholt.pontil.browser-host"), std::nullopt},
        {"an app named like us", row(14, "com.varnholt.pontilfan"), std::nullopt},
        {"a neighbour's", row(15, "com.varnholt.other", "T", "B"),
         PhoneNotification{"mac.15", "com.varnholt.other", "T", "B", 1'700'000'015'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plugin->notification(c.record), c.expected);
    }
    auto withIcon = plugin->notification(row(16));
    ASSERT_TRUE(withIcon && withIcon->iconHash);
    EXPECT_EQ(*withIcon->iconHash, PhoneNotification::iconHashOf(std::vector<uint8_t>{1, 2, 3}));
    // The app is looked up once for the life of the process.
    plugin->notification(row(17));
    EXPECT_EQ(catalog->lookups("org.gnome.Calculator"), 1);
}

TEST_F(NotificationSharePluginTest, AnIconTravelsOncePerDeviceUntilItPairsAgain) {
    auto& phone = peer({"phone"});
    const auto hash = PhoneNotification::iconHashOf(std::vector<uint8_t>{1, 2, 3});
    startWith(std::vector<Record>{});
    auto sendNext = [&](int64_t id) {
        std::vector<Record> next = *store->rows;
        next.insert(next.begin(), row(id));
        nextPoll(next);
        auto packets = phone.channel->take();
        EXPECT_EQ(packets.size(), 1u);
        return packets.empty() ? NetworkPacket("none") : packets.front();
    };
    auto first = sendNext(1);
    EXPECT_EQ(first.readString("payloadHash"), hash);
    EXPECT_EQ(first.payloadSize, 3);
    auto second = sendNext(2);
    EXPECT_EQ(second.readString("payloadHash"), hash);
    EXPECT_FALSE(second.payloadSize);
    // A notification without icon never carries a payload.
    catalog->install("firefox", {"Firefox", std::nullopt});
    plugin->onPaired(phone.device);
    auto third = sendNext(3);
    EXPECT_EQ(third.payloadSize, 3);
}

TEST_F(NotificationSharePluginTest, AFailedTransferSendsTheIconAgain) {
    auto& phone = peer({"phone"});
    startWith(std::vector<Record>{});
    nextPoll(rows({1}));
    ASSERT_EQ(phone.channel->take().at(0).payloadSize, 3);
    // Nobody fetches it: the offer gives up and the icon is owed again.
    bool again = false;
    for (int64_t id = 2; id < 200 && !again; ++id) {
        std::this_thread::sleep_for(20ms);
        std::vector<Record> next = *store->rows;
        next.insert(next.begin(), row(id));
        nextPoll(next);
        auto packets = phone.channel->take();
        again = !packets.empty() && packets.back().payloadSize.has_value();
    }
    EXPECT_TRUE(again);
}

TEST_F(NotificationSharePluginTest, AComputersRequestIsAnsweredWithEveryCurrentOne) {
    auto& laptop = peer({"laptop", DeviceType::laptop});
    auto& phone = peer({"phone"});
    startWith(rows({1, 2}));
    struct Case {
        const char* name;
        test::SharePeer* from;
        JSONObject body;
        bool sharing;
        std::vector<std::string> expected;
    } cases[] = {
        {"a laptop asking", &laptop, {{"request", true}}, true, {"mac.1", "mac.2"}},
        {"a phone asking", &phone, {{"request", true}}, true, {}},
        {"no request", &laptop, {{"request", false}}, true, {}},
        {"a request as text", &laptop, {{"request", "true"}}, true, {}},
        {"sharing off", &laptop, {{"request", true}}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->set("sharesNotifications", JSONValue(c.sharing));
        plugin->onPacket(NetworkPacket(PacketType::notificationRequest, c.body), c.from->device);
        queue->runPending();
        auto sent = summary(c.from->channel->take());
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, c.expected);
    }
}

TEST_F(NotificationSharePluginTest, WhileSharingIsOffPollsKeepTheBaseline) {
    auto& phone = peer({"phone"});
    defaults->remove("sharesNotifications");
    startWith(rows({1}));
    nextPoll(rows({1, 2}));
    EXPECT_TRUE(phone.channel->take().empty());
    // Turned on: only what comes from now on travels.
    defaults->set("sharesNotifications", JSONValue(true));
    nextPoll(rows({1, 2}));
    EXPECT_TRUE(phone.channel->take().empty());
    nextPoll(rows({1, 2, 3}));
    EXPECT_EQ(summary(phone.channel->take()), (std::vector<std::string>{"mac.3"}));
}

TEST_F(NotificationSharePluginTest, ReadabilityIsReportedOnlyWhenItChanges) {
    auto& phone = peer({"phone"});
    startWith(std::nullopt);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(plugin->readable());
    nextPoll(rows({1}));
    nextPoll(rows({1}));
    nextPoll(std::nullopt);
    nextPoll(std::nullopt);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    // The baseline survived: what changed while unreadable goes out now.
    nextPoll(rows({2}));
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(summary(phone.channel->take()), (std::vector<std::string>{"mac.2", "-mac.1"}));
}

TEST_F(NotificationSharePluginTest, OnItsOwnThreadItPollsAtOnce) {
    NotificationSharePlugin::Options options;
    options.store = store;
    store->set(rows({1}));
    auto own = std::make_shared<NotificationSharePlugin>(registry, options);
    std::mutex lock;
    std::condition_variable reported;
    std::optional<bool> value;
    own->onAccessChange = [&](bool readable) {
        std::lock_guard guard(lock);
        value = readable;
        reported.notify_all();
    };
    own->start();
    std::unique_lock guard(lock);
    EXPECT_TRUE(reported.wait_for(guard, 30s, [&] { return value.has_value(); }));
    EXPECT_EQ(value, true);
    guard.unlock();
    own.reset();
}

}  // namespace
}  // namespace notification_share_plugin_tests
}  // namespace pontil
