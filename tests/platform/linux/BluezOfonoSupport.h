#pragma once
// This computer's Bluetooth against real peers of its own: python3-dbusmock's
// bluez5 template and our oFono hands-free template
// (tests/scripts/ofono_handsfree.py) on a private bus standing in for the
// system bus, with a controller "Desk" and a paired phone "Pixel".

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/linux/BluezBluetooth.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"

namespace pontil::test {

inline const std::string kPhoneAddress = "A0:B1:C2:D3:E4:F5";
inline const QString kPhonePath = "/org/bluez/hci0/dev_A0_B1_C2_D3_E4_F5";
// Major class 2 (phone), minor smartphone, with telephony and audio services.
inline constexpr uint kPhoneClass = 0x5A020C;

class BluetoothBench {
  public:
    BluetoothBench() {
        static int argc = 1;
        static char name[] = "platform_linux_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    ~BluetoothBench() {
        backend.reset();
        QDBusConnection::disconnectFromBus(controlName_);
        QDBusConnection::disconnectFromBus(backendName_);
    }

    // Empty when all is up, else what is missing.
    std::string start() {
        if (!std::filesystem::exists("/usr/bin/python3")) return "no /usr/bin/python3";
        bus_ = std::make_unique<SessionBus>(folder.path());
        if (bus_->address().empty()) return "dbus-daemon did not start";
        std::string system = "DBUS_SYSTEM_BUS_ADDRESS=" + bus_->address();
        bluez_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"env", system, "PYTHONUNBUFFERED=1", "/usr/bin/python3", "-m",
                                     "dbusmock", "-s", "--template", "bluez5"});
        ofono_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "env", system, "PYTHONUNBUFFERED=1", "/usr/bin/python3", "-m", "dbusmock", "-s",
            "--template", std::string(PONTIL_TEST_SCRIPTS) + "/ofono_handsfree.py"});
        static int count = 0;
        ++count;
        controlName_ = QString("bench-control-%1").arg(count);
        backendName_ = QString("bench-backend-%1").arg(count);
        control_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), controlName_));
        if (!control_->isConnected()) return "cannot reach the private bus";
        if (!spinUntil([&] {
                auto names = control_->interface();
                return names->isServiceRegistered("org.bluez").value() &&
                       names->isServiceRegistered("org.ofono").value();
            }))
            return "python3-dbusmock did not come up: " + bluez_->transcript() +
                   ofono_->transcript();
        call("org.bluez", "/", "org.bluez.Mock", "AddAdapter", {"hci0", "Desk"});
        call("org.bluez", "/", "org.bluez.Mock", "AddDevice",
             {"hci0", QString::fromStdString(kPhoneAddress), "Pixel"});
        call("org.bluez", "/", "org.bluez.Mock", "PairDevice",
             {"hci0", QString::fromStdString(kPhoneAddress), int(kPhoneClass)});
        // The template names the class only in its change signal.
        setBluez(kPhonePath, "org.bluez.Device1", "Class", QVariant::fromValue(kPhoneClass));
        return {};
    }

    // The backend on a connection of its own, as the program has.
    BluezBluetooth& makeBackend() {
        auto connection =
            QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), backendName_);
        backendService_ = connection.baseService();
        backend = std::make_shared<BluezBluetooth>(connection, log);
        return *backend;
    }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& args = {}) {
        auto message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(args);
        return control_->call(message);
    }
    void setBluez(const QString& path, const QString& interface, const QString& name,
                  const QVariant& value) {
        call("org.bluez", path, "org.freedesktop.DBus.Mock", "UpdateProperties",
             {interface, QVariantMap{{name, value}}});
    }
    void setModem(const QString& modem, const QString& name, bool value) {
        call("org.ofono", modem, "org.ofono.Modem", "SetProperty",
             {name, QVariant::fromValue(QDBusVariant(value))});
    }
    // The arguments of each call of `method` on `path`, in dbusmock's log.
    std::vector<QVariantList> calls(const QString& service, const QString& path,
                                    const QString& method) {
        auto reply = call(service, path, "org.freedesktop.DBus.Mock", "GetMethodCalls", {method});
        std::vector<QVariantList> out;
        if (reply.type() != QDBusMessage::ReplyMessage) return out;
        const auto arg = reply.arguments().value(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            qulonglong when = 0;
            QVariantList args;
            arg.beginStructure();
            arg >> when >> args;
            arg.endStructure();
            out.push_back(args);
        }
        arg.endArray();
        return out;
    }
    QDBusConnection& control() { return *control_; }
    // The backend's unique name, where its audio agent is.
    const QString& backendService() const { return backendService_; }

    // Runs the Qt loop and the virtual main queue until `done` holds; false
    // after a generous limit.
    bool spinUntil(const std::function<bool()>& done) {
        QDeadlineTimer limit(std::chrono::minutes(1));
        QTimer tick;
        tick.start(20);
        while (!done()) {
            if (limit.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            queue->runPending();
        }
        return true;
    }
    // Lets every message already on its way arrive: a round trip through
    // each mock and the backend's own connection.
    void settle() {
        call("org.bluez", "/", "org.freedesktop.DBus.Peer", "Ping");
        call("org.ofono", "/", "org.freedesktop.DBus.Peer", "Ping");
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            queue->runPending();
        }
    }

    TempFolder folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::shared_ptr<BluezBluetooth> backend;

  private:
    std::unique_ptr<QCoreApplication> app_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<ChildProcess> bluez_;
    std::unique_ptr<ChildProcess> ofono_;
    std::unique_ptr<QDBusConnection> control_;
    QString controlName_;
    QString backendName_;
    QString backendService_;
};

}  // namespace pontil::test
