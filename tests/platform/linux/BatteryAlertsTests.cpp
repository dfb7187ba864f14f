// The low-battery alert from a phone's report to the desktop: real kit
// peers as paired phones report to the application model, whose battery
// alerts go through DesktopNotifications to python3-dbusmock's
// notification server on a private session bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include "Pontil/platform/linux/DesktopNotifications.h"
#include "PontilKit/messages/BatteryStatus.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/PeerTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NotificationServer.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

// The two phones share a name ("Peer 5e7a"): it is taken from the id's start.
constexpr char kPhone[] = "5e7a1c0d9b8f4e3a2c1d0e9f8a7b6c5d";
constexpr char kTwin[] = "5e7a00000000000000000000000000b2";
constexpr char kTitle[] = "\"Peer 5e7a battery is low\"";

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The Notify the alert for `charge` makes, showing the server's notification
// `replaces` (0: a new one): no buttons, the default sound, normal urgency.
std::string alert(int charge, int replaces) {
    return "Notify \"Pontil\" " + std::to_string(replaces) + " \"\" " + kTitle + " \"" +
           std::to_string(charge) +
           "% left. Plug it in soon.\" [\"default\", \"\"] {\"desktop-entry\": "
           "\"com.varnholt.pontil\", \"urgency\": 1} -1";
}

class BatteryPluginDesktopAlerts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::MockedNotificationServer::available())
            PONTIL_SKIP() << "python3-dbusmock is not installed";
        qt = std::make_unique<QCoreApplication>(argc, argv);
        std::filesystem::create_directories(folder.path() / "bus");
        bus = std::make_unique<test::SessionBus>(folder.path() / "bus");
        ASSERT_FALSE(bus->address().empty()) << bus->transcript();
        server = std::make_unique<test::MockedNotificationServer>(*bus, "body actions");
        ASSERT_TRUE(server->answers()) << server->transcript();
        // Its answer to being asked is the first marker in the log.
        auto end = std::chrono::steady_clock::now() + 60s;
        while (markersLogged() < 1 && std::chrono::steady_clock::now() < end) server->read(100ms);
        ASSERT_EQ(markersLogged(), 1u) << server->transcript();
        connectionName = QStringLiteral("battery-alerts-%1").arg(++made);
        auto connection =
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), connectionName);
        ASSERT_TRUE(connection.isConnected());
        app = std::make_unique<test::AppHarness>();
        app->env.notifications = std::make_shared<DesktopNotifications>(connection);
    }
    void TearDown() override {
        // The model lets go of the centre on this thread, while Qt runs.
        app.reset();
        if (qt) QDBusConnection::disconnectFromBus(connectionName);
        server.reset();
        bus.reset();
        qt.reset();
    }

    // Runs the model's queue, Qt's events and the server's log until
    // `condition` holds.
    bool until(const std::function<bool()>& condition) {
        auto end = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            app->queue->runPending();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            server->read();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
        }
    }

    // The phone reports `report`; returns once the model shows it and every
    // Notify it led to is in the server's log.
    void reports(test::Peer& phone, const BatteryStatus& report) {
        ASSERT_TRUE(phone.devices().front()->send(report.toPacket()));
        // The alert is handed to the centre before the model is told.
        ASSERT_TRUE(until([&] { return shownBattery(phone.id) == report; }))
            << server->transcript();
        // A call after them on the centre's connection is logged after the
        // centre's Notify calls; twice, since a Notify held back for an
        // earlier one's answer goes only once that answer is in.
        for (int round = 0; round < 2; ++round) {
            auto marker =
                QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                               QStringLiteral("/org/freedesktop/Notifications"),
                                               QStringLiteral("org.freedesktop.Notifications"),
                                               QStringLiteral("GetServerInformation"));
            QCoreApplication::processEvents();
            ASSERT_TRUE(QDBusConnection(connectionName).send(marker));
            ++markers;
            ASSERT_TRUE(until([&] { return markersLogged() == markers; })) << server->transcript();
        }
    }

    std::optional<BatteryStatus> shownBattery(const std::string& id) {
        for (const auto& device : *app->model->devices)
            if (device.id == id) return device.battery;
        return std::nullopt;
    }

    // Battery alerts of any device name so far.
    size_t alerts() { return occurrences(server->transcript(), " battery is low\" "); }
    size_t markersLogged() { return occurrences(server->transcript(), "GetServerInformation"); }

    int argc = 1;
    char name[16] = "battery-alerts";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> qt;
    test::TempFolder folder;
    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<test::MockedNotificationServer> server;
    QString connectionName;
    size_t markers = 1;
    std::unique_ptr<test::AppHarness> app;
    static inline int made = 0;
};

TEST_F(BatteryPluginDesktopAlerts, ALowPhoneIsAlertedOnceUntilItRecoversAndTheAlertIsReplaced) {
    test::Peer phone(kPhone, DeviceType::phone);
    test::startPairedWith(*app, {&phone});

    // The first report, already low, alerts.
    ASSERT_NO_FATAL_FAILURE(reports(phone, {12, false, true}));
    EXPECT_NE(server->transcript().find(alert(12, 0)), std::string::npos) << server->transcript();
    // Still low: nothing more.
    ASSERT_NO_FATAL_FAILURE(reports(phone, {11, false, true}));
    EXPECT_EQ(alerts(), 1u) << server->transcript();
    // Recovered: the alert stays where it is, nothing is withdrawn.
    ASSERT_NO_FATAL_FAILURE(reports(phone, {40, true, false}));
    EXPECT_EQ(alerts(), 1u) << server->transcript();
    EXPECT_EQ(server->transcript().find("CloseNotification"), std::string::npos);
    // Low again: a new alert, in the place of the first.
    ASSERT_NO_FATAL_FAILURE(reports(phone, {10, false, true}));
    EXPECT_EQ(alerts(), 2u) << server->transcript();
    EXPECT_NE(server->transcript().find(alert(10, 1)), std::string::npos) << server->transcript();
}

TEST_F(BatteryPluginDesktopAlerts, TwoPhonesOfOneNameShareOneNotification) {
    test::Peer phone(kPhone, DeviceType::phone), twin(kTwin, DeviceType::phone);
    test::startPairedWith(*app, {&phone, &twin});
    ASSERT_NO_FATAL_FAILURE(reports(phone, {12, false, true}));
    ASSERT_NO_FATAL_FAILURE(reports(twin, {7, false, true}));
    EXPECT_EQ(alerts(), 2u) << server->transcript();
    EXPECT_NE(server->transcript().find(alert(12, 0)), std::string::npos) << server->transcript();
    EXPECT_NE(server->transcript().find(alert(7, 1)), std::string::npos) << server->transcript();
}

}  // namespace
}  // namespace pontil
