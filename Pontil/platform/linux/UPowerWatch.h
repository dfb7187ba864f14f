#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <functional>

#include "Pontil/platform/PowerWatch.h"

namespace pontil {

// This computer's power notices from UPower on the system bus: a device
// added or removed, and any property of UPower or its devices changing
// (charge, state, on battery). Main (Qt) thread.
class UPowerWatch : public QObject, public PowerWatch {
    Q_OBJECT

  public:
    // `bus` is the system bus (DBUS_SYSTEM_BUS_ADDRESS in tests).
    explicit UPowerWatch(QDBusConnection bus);

    // False without a bus or when UPower is neither running nor
    // activatable there.
    bool start(std::function<void()> changed) override;

  private Q_SLOTS:
    void noticed(const QDBusMessage& message);

  private:
    QDBusConnection bus_;
    std::function<void()> changed_;
    bool started_ = false;
};

}  // namespace pontil
