#include "Pontil/platform/linux/UPowerWatch.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace pontil {

namespace {

const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");

}  // namespace

UPowerWatch::UPowerWatch(QDBusConnection bus) : bus_(std::move(bus)) {}

bool UPowerWatch::start(std::function<void()> changed) {
    if (started_) return true;
    if (!bus_.isConnected() || !bus_.interface()) return false;
    bool running = bus_.interface()->isServiceRegistered(kUPower).value();
    if (!running) {
        QDBusReply<QStringList> activatable = bus_.interface()->call("ListActivatableNames");
        if (!activatable.isValid() || !activatable.value().contains(kUPower)) return false;
    }
    changed_ = std::move(changed);
    // Every path of the service: UPower's own properties and its devices'.
    bus_.connect(kUPower, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this, SLOT(noticed(QDBusMessage)));
    bus_.connect(kUPower, kUPowerPath, kUPower, QStringLiteral("DeviceAdded"), this,
                 SLOT(noticed(QDBusMessage)));
    bus_.connect(kUPower, kUPowerPath, kUPower, QStringLiteral("DeviceRemoved"), this,
                 SLOT(noticed(QDBusMessage)));
    // An activatable UPower that is not running yet starts on this call;
    // its answer is not needed.
    if (!running)
        bus_.asyncCall(QDBusMessage::createMethodCall(kUPower, kUPowerPath, kUPower,
                                                      QStringLiteral("EnumerateDevices")));
    started_ = true;
    return true;
}

void UPowerWatch::noticed(const QDBusMessage&) {
    if (changed_) changed_();
}

}  // namespace pontil
