// This computer's battery followed through UPower: python3-dbusmock's upower
// template on a private bus standing in for the system bus, the battery
// plugin over a power-supply tree in the test's folder, and a phone as a
// running kit instance that hears the broadcasts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>

#include "Pontil/platform/linux/UPowerWatch.h"
#include "Pontil/services/BatteryPlugin.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/services/PowerSupplyTree.h"
#include "tests/services/ServicesTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/SessionBus.h"

namespace pontil {
namespace {

const QString kUPower = "org.freedesktop.UPower";
const QString kUPowerPath = "/org/freedesktop/UPower";

class SystemBatteryUPower : public test::ServiceNodes {
  protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "platform_linux_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
        if (std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
            PONTIL_SKIP() << "python3-dbusmock is not installed for /usr/bin/python3";
        std::filesystem::create_directories(folder.path() / "bus");
        bus = std::make_unique<test::SessionBus>(folder.path() / "bus");
        ASSERT_FALSE(bus->address().empty()) << "dbus-daemon did not start";
        static int count = 0;
        connectionName = QString("upower-watch-%1").arg(++count);
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), connectionName));
        ASSERT_TRUE(connection->isConnected());
        std::filesystem::create_directories(supplies());
    }
    void TearDown() override {
        plugin.reset();
        watch.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }

    void startUPower() {
        upower = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            "env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus->address(), "PYTHONUNBUFFERED=1",
            "/usr/bin/python3", "-m", "dbusmock", "-s", "--template", "upower"});
        ASSERT_TRUE(spinUntil([&] {
            return connection->interface()->isServiceRegistered(kUPower).value();
        })) << upower->transcript();
        auto added = call(kUPowerPath, "org.freedesktop.DBus.Mock", "AddDischargingBattery",
                          {"mock_BAT", "Mock Battery", 50.0, qlonglong(3600)});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
        battery = added.arguments().value(0).value<QDBusObjectPath>().path();
        if (battery.isEmpty()) battery = added.arguments().value(0).toString();
    }

    // The plugin under test, following the mock through its own connection.
    void startPlugin() {
        plugin = std::make_shared<BatteryPlugin>(computer->registry, SystemBattery(supplies()));
        computer->route({plugin});
        watch = std::make_shared<UPowerWatch>(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), connectionName));
        plugin->watch(watch, queue);
    }

    void startNodes() {
        computer = node(test::kDeviceAId, test::certificateA(), DeviceType::laptop);
        phone = node(test::kDeviceBId, test::certificateB(), DeviceType::phone);
        start(*computer);
        start(*phone);
    }

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        auto message = QDBusMessage::createMethodCall(kUPower, path, interface, method);
        message.setArguments(args);
        return connection->call(message);
    }
    // The mock's battery at a new percentage: UPower's PropertiesChanged.
    void upowerSays(double percent) {
        call(kUPowerPath, "org.freedesktop.DBus.Mock", "SetDeviceProperties",
             {QVariant::fromValue(QDBusObjectPath(battery)),
              QVariantMap{{"Percentage", QVariant::fromValue(QDBusVariant(percent))}}});
    }

    bool spinUntil(const std::function<bool()>& done) {
        QDeadlineTimer limit(std::chrono::minutes(1));
        while (!done()) {
            if (limit.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Lets every signal already on its way arrive and be handled.
    void settleBus() {
        call(kUPowerPath, "org.freedesktop.DBus.Peer", "Ping");
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Whatever the computer sent the phone before now has arrived.
    void settleLink(const std::shared_ptr<Device>& toPhone) {
        size_t before = phone->receivedOf(PacketType::ping);
        ASSERT_TRUE(toPhone->send(NetworkPacket(PacketType::ping)));
        ASSERT_TRUE(test::eventually([&] { return phone->receivedOf(PacketType::ping) > before; }));
    }
    std::optional<BatteryStatus> lastSent() {
        std::lock_guard guard(plugin->lock);
        return plugin->lastSent;
    }

    std::filesystem::path supplies() { return folder.path() / "power_supply"; }

    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<test::ChildProcess> upower;
    QString connectionName;
    std::unique_ptr<QDBusConnection> connection;
    QString battery;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<test::Node> computer, phone;
    std::shared_ptr<UPowerWatch> watch;
    std::shared_ptr<BatteryPlugin> plugin;
};

TEST_F(SystemBatteryUPower, AChangeIsBroadcastOnceToAPairedPeer) {
    ASSERT_NO_FATAL_FAILURE(startUPower());
    startNodes();
    startPlugin();
    auto [toPhone, toComputer] = link(*computer, *phone);
    ASSERT_TRUE(toPhone && toComputer);
    // Watching by notices: no minute's re-read was set up.
    EXPECT_EQ(queue->size(), 0u);

    test::writeLaptop(supplies(), 64, false);
    upowerSays(64);
    ASSERT_TRUE(spinUntil([&] { return phone->receivedOf(PacketType::battery) >= 1; }));
    // The same state told again changes nothing.
    upowerSays(64.2);
    upowerSays(64.4);
    settleBus();
    settleLink(toPhone);
    auto told = phone->receivedAll(PacketType::battery);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(BatteryStatus::fromPacket(told[0]), (BatteryStatus{64, false, false}));

    test::writeLaptop(supplies(), 64, true);
    upowerSays(64.6);
    ASSERT_TRUE(spinUntil([&] { return phone->receivedOf(PacketType::battery) >= 2; }));
    EXPECT_EQ(BatteryStatus::fromPacket(phone->receivedAll(PacketType::battery)[1]),
              (BatteryStatus{64, true, false}));
}

TEST_F(SystemBatteryUPower, AChangeWithNobodyConnectedReachesALaterPeerOnlyWhenItAsks) {
    ASSERT_NO_FATAL_FAILURE(startUPower());
    startNodes();
    startPlugin();
    test::writeLaptop(supplies(), 30, false);
    upowerSays(30);
    ASSERT_TRUE(spinUntil([&] { return lastSent().has_value(); }));
    EXPECT_EQ(lastSent(), (BatteryStatus{30, false, false}));

    auto [toPhone, toComputer] = link(*computer, *phone);
    ASSERT_TRUE(toPhone && toComputer);
    upowerSays(30.1);
    settleBus();
    settleLink(toPhone);
    EXPECT_EQ(phone->receivedOf(PacketType::battery), 0u);

    ASSERT_TRUE(toComputer->send(BatteryStatus::request()));
    ASSERT_TRUE(test::eventually([&] { return phone->receivedOf(PacketType::battery) == 1; }));
    EXPECT_EQ(BatteryStatus::fromPacket(phone->receivedAll(PacketType::battery)[0]),
              (BatteryStatus{30, false, false}));
}

TEST_F(SystemBatteryUPower, RequestsAreAnsweredOnALaptopEvenAfterABroadcastNeverOnADesktop) {
    ASSERT_NO_FATAL_FAILURE(startUPower());
    startNodes();
    startPlugin();
    auto [toPhone, toComputer] = link(*computer, *phone);
    ASSERT_TRUE(toPhone && toComputer);
    auto ask = [&] {
        size_t answers = phone->receivedOf(PacketType::battery);
        size_t asked = computer->receivedOf(PacketType::batteryRequest);
        EXPECT_TRUE(toComputer->send(BatteryStatus::request()));
        EXPECT_TRUE(test::eventually(
            [&] { return computer->receivedOf(PacketType::batteryRequest) > asked; }));
        settleLink(toPhone);
        return phone->receivedOf(PacketType::battery) - answers;
    };

    // A desktop: UPower's notices and the phone's request go unanswered.
    test::writeSupply(supplies(), "AC", {{"type", "Mains"}, {"online", "1"}});
    upowerSays(10);
    settleBus();
    EXPECT_EQ(ask(), 0u);
    EXPECT_EQ(lastSent(), std::nullopt);

    test::writeLaptop(supplies(), 90, true);
    upowerSays(90);
    ASSERT_TRUE(spinUntil([&] { return phone->receivedOf(PacketType::battery) == 1; }));
    EXPECT_EQ(ask(), 1u);
    EXPECT_EQ(ask(), 1u);
}

TEST_F(SystemBatteryUPower, WithoutUPowerTheBatteryIsReadEveryMinute) {
    startNodes();
    startPlugin();
    EXPECT_EQ(queue->size(), 1u);
    auto [toPhone, toComputer] = link(*computer, *phone);
    ASSERT_TRUE(toPhone && toComputer);
    test::writeLaptop(supplies(), 42, false);
    queue->advance(BatteryPlugin::kRereadInterval);
    settleLink(toPhone);
    EXPECT_EQ(phone->receivedOf(PacketType::battery), 1u);
}

}  // namespace
}  // namespace pontil
