// The battery plugin between a computer and phones as running instances:
// the phones' reports, the low alert on a recording notification centre,
// and this computer's battery from power-supply trees, told on a watch's
// notice and when asked.
#include <gtest/gtest.h>

#include <atomic>

#include "Pontil/platform/fake/FakePowerWatch.h"
#include "Pontil/platform/fake/RecordingNotifications.h"
#include "Pontil/services/BatteryPlugin.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/services/PowerSupplyTree.h"
#include "tests/services/ServicesTestSupport.h"

namespace pontil {
namespace {

NetworkPacket report(JSONValue charge, int threshold = 0, bool charging = false) {
    return NetworkPacket(PacketType::battery, JSONObject{{"currentCharge", std::move(charge)},
                                                         {"isCharging", JSONValue(charging)},
                                                         {"thresholdEvent", JSONValue(threshold)}});
}
NetworkPacket low(int64_t charge) {
    return report(JSONValue(charge), 1);
}
NetworkPacket ok(int64_t charge) {
    return report(JSONValue(charge), 0);
}

class BatteryPluginTest : public test::ServiceNodes {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(supplies());
        computer = node(test::kDeviceAId, test::certificateA(), DeviceType::laptop);
        phone = node(test::kDeviceBId, test::certificateB(), DeviceType::phone);
        fresh();
        start(*computer);
        start(*phone);
        std::tie(toPhone, toComputer) = link(*computer, *phone);
        ASSERT_TRUE(toPhone && toComputer);
    }

    std::filesystem::path supplies() { return folder.path() / "power_supply"; }

    // A new plugin (and notification centre) in place of the last.
    void fresh(bool withAlerts = true) {
        plugin = std::make_shared<BatteryPlugin>(computer->registry, SystemBattery(supplies()));
        changes = std::make_shared<std::atomic<int>>(0);
        plugin->onChange = [changes = changes] { ++*changes; };
        alerts = std::make_shared<RecordingNotifications>();
        if (withAlerts) plugin->setAlerts(alerts);
        computer->route({plugin});
    }

    // Sends from `from` and waits until the computer has handled it.
    void deliver(const std::shared_ptr<Device>& from, const NetworkPacket& packet) {
        size_t before = computer->receivedOf(packet.type);
        ASSERT_TRUE(from->send(packet));
        ASSERT_TRUE(test::eventually([&] { return computer->receivedOf(packet.type) > before; }));
    }
    void deliver(const NetworkPacket& packet) { deliver(toComputer, packet); }

    std::optional<BatteryStatus> levelOf(const std::string& id) {
        std::lock_guard guard(plugin->lock);
        auto found = plugin->levels.find(id);
        if (found == plugin->levels.end()) return std::nullopt;
        return found->second;
    }

    // Sends a marker to `to` after whatever the computer sent before it, and
    // waits for it: what came before has arrived too.
    void settle(const std::shared_ptr<Device>& onComputer, test::Node& to) {
        size_t before = to.receivedOf(PacketType::ping);
        ASSERT_TRUE(onComputer->send(NetworkPacket(PacketType::ping)));
        ASSERT_TRUE(test::eventually([&] { return to.receivedOf(PacketType::ping) > before; }));
    }

    std::shared_ptr<test::Node> computer, phone;
    std::shared_ptr<Device> toPhone, toComputer;
    std::shared_ptr<BatteryPlugin> plugin;
    std::shared_ptr<std::atomic<int>> changes;
    std::shared_ptr<RecordingNotifications> alerts;
};

// ------------------------------------------------------------ the phones' reports

TEST_F(BatteryPluginTest, AlertsOnlyWhenAReportTurnsLow) {
    struct Case {
        const char* name;
        std::vector<NetworkPacket> reports;
        size_t alerts;
    };
    const Case cases[] = {
        {"low twice", {low(12), low(11)}, 1},
        {"low, ok, low", {low(12), ok(40), low(10)}, 2},
        {"first report already low", {low(9)}, 1},
        {"ok, then low", {ok(30), low(14)}, 1},
        // The phone's word decides, not the charge.
        {"thresholdEvent 0 at 5 %", {ok(5)}, 0},
        {"charging low flag 1.0", {report(JSONValue(8.0), 1)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        for (const auto& packet : c.reports) deliver(packet);
        EXPECT_EQ(alerts->added().size(), c.alerts);
        EXPECT_EQ(*changes, int(c.reports.size()));
    }
}

TEST_F(BatteryPluginTest, TheAlertNamesTheDeviceAndItsCharge) {
    deliver(low(12));
    ASSERT_EQ(alerts->added().size(), 1u);
    const auto added = alerts->added()[0];
    EXPECT_EQ(added.request, "battery." + phone->name());
    EXPECT_EQ(added.content.title, phone->name() + " battery is low");
    EXPECT_EQ(added.content.body, "12% left. Plug it in soon.");
    EXPECT_EQ(added.content.category, "");
    EXPECT_TRUE(added.content.sound);
    EXPECT_EQ(added.content.level, NotificationLevel::active);
}

TEST_F(BatteryPluginTest, WithoutANotificationCentreThereIsNoAlertButTheReportCounts) {
    fresh(false);
    deliver(low(12));
    EXPECT_TRUE(alerts->added().empty());
    EXPECT_EQ(levelOf(phone->id()), (BatteryStatus{12, false, true}));
    EXPECT_EQ(*changes, 1);
}

TEST_F(BatteryPluginTest, AReconnectWhileLowDoesNotAlertAgain) {
    deliver(low(12));
    toComputer->link()->close("the phone went away");
    ASSERT_TRUE(computer->instance->disconnected.waitForCount(1));
    auto [again, back] = link(*computer, *phone);
    ASSERT_TRUE(again && back);
    deliver(back, low(11));
    EXPECT_EQ(alerts->added().size(), 1u);
    EXPECT_EQ(levelOf(phone->id()), (BatteryStatus{11, false, true}));
}

TEST_F(BatteryPluginTest, TwoPhonesOfOneNameShareOneNotification) {
    // Its id starts as the first phone's: the same shown name.
    auto other = node(test::kDeviceDId, test::certificateD(), DeviceType::phone);
    start(*other);
    ASSERT_EQ(other->name(), phone->name());
    auto [toOther, otherToComputer] = link(*computer, *other);
    ASSERT_TRUE(toOther && otherToComputer);
    deliver(low(12));
    deliver(otherToComputer, low(7));
    ASSERT_EQ(alerts->added().size(), 2u);
    EXPECT_EQ(alerts->added()[0].request, alerts->added()[1].request);
    ASSERT_EQ(alerts->allShown().size(), 1u);
    EXPECT_EQ(alerts->allShown().begin()->second.body, "7% left. Plug it in soon.");
    // Each keeps its own entry.
    EXPECT_EQ(levelOf(phone->id())->charge, 12);
    EXPECT_EQ(levelOf(other->id())->charge, 7);
}

TEST_F(BatteryPluginTest, OnlyIntegralChargesAreReports) {
    struct Case {
        const char* name;
        JSONValue charge;
        std::optional<int64_t> stored;
    };
    const Case cases[] = {
        {"integer", JSONValue(int64_t(42)), 42},
        {"integral double", JSONValue(42.0), 42},
        {"fraction", JSONValue(42.5), std::nullopt},
        {"string", JSONValue("42"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        deliver(report(c.charge));
        auto level = levelOf(phone->id());
        EXPECT_EQ(level ? std::optional(level->charge) : std::nullopt, c.stored);
        EXPECT_EQ(*changes, c.stored ? 1 : 0);
    }
}

TEST_F(BatteryPluginTest, EveryParsedReportCallsBackChangedOrNot) {
    deliver(ok(50));
    deliver(ok(50));
    deliver(ok(49));
    EXPECT_EQ(*changes, 3);
    EXPECT_EQ(levelOf(phone->id()), (BatteryStatus{49, false, false}));
}

TEST_F(BatteryPluginTest, BeingPairedAsksForTheDevicesBattery) {
    plugin->onPaired(toPhone);
    settle(toPhone, *phone);
    auto asked = phone->receivedAll(PacketType::batteryRequest);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].body, (JSONObject{{"request", JSONValue(true)}}));
    // This computer's own battery is not offered unasked.
    EXPECT_EQ(phone->receivedOf(PacketType::battery), 0u);
}

// ------------------------------------------------------------ this computer's battery

TEST_F(BatteryPluginTest, ARequestIsAnsweredFromAFreshReadingOnALaptopOnly) {
    // A desktop: no battery, no answer.
    test::writeSupply(supplies(), "AC", {{"type", "Mains"}, {"online", "1"}});
    deliver(BatteryStatus::request());
    settle(toPhone, *phone);
    EXPECT_EQ(phone->receivedOf(PacketType::battery), 0u);

    test::writeLaptop(supplies(), 80, true);
    plugin->ownChanged();
    settle(toPhone, *phone);
    ASSERT_EQ(phone->receivedOf(PacketType::battery), 1u);
    // Already told, asked again: answered all the same.
    deliver(BatteryStatus::request());
    settle(toPhone, *phone);
    auto told = phone->receivedAll(PacketType::battery);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(BatteryStatus::fromPacket(told[1]), (BatteryStatus{80, true, false}));
    EXPECT_EQ(*changes, 0);
}

TEST_F(BatteryPluginTest, ChangesAreBroadcastOnceToPairedDevicesOnly) {
    auto stranger = node(test::kDeviceCId, test::certificateC(), DeviceType::phone);
    start(*stranger);
    ASSERT_TRUE(connectUnpaired(*computer, *stranger));

    auto queue = std::make_shared<ManualMainQueue>();
    auto watch = std::make_shared<FakePowerWatch>();
    plugin->watch(watch, queue);
    test::writeLaptop(supplies(), 100, true);
    watch->notify();
    test::writeLaptop(supplies(), 100, false);
    watch->notify();
    // Notices that change nothing are dropped.
    watch->notify();
    watch->notify();
    settle(toPhone, *phone);
    auto told = phone->receivedAll(PacketType::battery);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(BatteryStatus::fromPacket(told[0]), (BatteryStatus{100, true, false}));
    EXPECT_EQ(BatteryStatus::fromPacket(told[1]), (BatteryStatus{100, false, false}));
    EXPECT_EQ(stranger->receivedOf(PacketType::battery), 0u);
    EXPECT_EQ(queue->size(), 0u);
}

TEST_F(BatteryPluginTest, WithoutNoticesTheBatteryIsReadEveryMinute) {
    auto queue = std::make_shared<ManualMainQueue>();
    auto watch = std::make_shared<FakePowerWatch>();
    watch->available = false;
    plugin->watch(watch, queue);
    test::writeLaptop(supplies(), 60, false);
    queue->advance(BatteryPlugin::kRereadInterval - std::chrono::seconds(1));
    settle(toPhone, *phone);
    EXPECT_EQ(phone->receivedOf(PacketType::battery), 0u);
    queue->advance(std::chrono::seconds(1));
    queue->advance(BatteryPlugin::kRereadInterval);  // unchanged: not told again
    test::writeLaptop(supplies(), 59, false);
    queue->advance(BatteryPlugin::kRereadInterval);
    settle(toPhone, *phone);
    auto told = phone->receivedAll(PacketType::battery);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(BatteryStatus::fromPacket(told[1]), (BatteryStatus{59, false, false}));
}

TEST_F(BatteryPluginTest, NoWatchFollowsNothing) {
    auto queue = std::make_shared<ManualMainQueue>();
    plugin->watch(nullptr, queue);
    test::writeLaptop(supplies(), 60, false);
    queue->advance(BatteryPlugin::kRereadInterval * 3);
    settle(toPhone, *phone);
    EXPECT_EQ(phone->receivedOf(PacketType::battery), 0u);
}

}  // namespace
}  // namespace pontil
