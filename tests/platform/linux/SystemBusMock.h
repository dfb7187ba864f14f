#pragma once
// One python3-dbusmock template on a private bus that stands in for the
// system bus, a control connection of the test's own to script it, and a
// Qt loop turned together with the virtual main queue.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PontilKit/base/ManualMainQueue.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"

namespace pontil::test {

class SystemBusMock {
  public:
    SystemBusMock() {
        static int argc = 1;
        static char name[] = "platform_linux_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    ~SystemBusMock() {
        for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
    }

    // Starts `template_` owning `service`; empty when all is up, else what
    // is missing.
    std::string start(const std::string& template_, const QString& service) {
        if (!std::filesystem::exists("/usr/bin/python3")) return "no /usr/bin/python3";
        bus_ = std::make_unique<SessionBus>(folder.path());
        if (bus_->address().empty()) return "dbus-daemon did not start";
        mock_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus_->address(), "PYTHONUNBUFFERED=1",
            "/usr/bin/python3", "-m", "dbusmock", "-s", "--template", template_});
        control_ = std::make_unique<QDBusConnection>(connection());
        if (!control_->isConnected()) return "cannot reach the private bus";
        if (!spinUntil([&] { return control_->interface()->isServiceRegistered(service).value(); }))
            return "python3-dbusmock did not come up: " + mock_->transcript();
        return {};
    }

    // A connection of its own to the bus, as the program has.
    QDBusConnection connection() {
        static int count = 0;
        QString name = QString("system-mock-%1").arg(++count);
        names_.push_back(name);
        return QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), name);
    }
    const std::string& address() const { return bus_->address(); }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& args = {}) {
        auto message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(args);
        return control_->call(message);
    }
    // How many times `method` of `path` was called, by dbusmock's log.
    int calls(const QString& service, const QString& path, const QString& method) {
        auto reply = call(service, path, "org.freedesktop.DBus.Mock", "GetMethodCalls", {method});
        if (reply.type() != QDBusMessage::ReplyMessage) return -1;
        const auto arg = reply.arguments().value(0).value<QDBusArgument>();
        int n = 0;
        arg.beginArray();
        while (!arg.atEnd()) {
            qulonglong when = 0;
            QVariantList args;
            arg.beginStructure();
            arg >> when >> args;
            arg.endStructure();
            ++n;
        }
        arg.endArray();
        return n;
    }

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
    // the mock, then the loop turned a few times.
    void settle(const QString& service) {
        call(service, "/", "org.freedesktop.DBus.Peer", "Ping");
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            queue->runPending();
        }
    }

    TempFolder folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();

  private:
    std::unique_ptr<QCoreApplication> app_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<ChildProcess> mock_;
    std::unique_ptr<QDBusConnection> control_;
    std::vector<QString> names_;
};

}  // namespace pontil::test
