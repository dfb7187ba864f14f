#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "Pontil/platform/BleCentral.h"
#include "Pontil/platform/Log.h"

namespace pontil {

// This computer as a Bluetooth LE central through BlueZ on the system bus:
// the first adapter's power, discovery filtered by service over LE, device
// connections, GATT services and characteristics by UUID, notifications,
// writes with response and reads. What BlueZ reports is kept in a cache fed
// by its signals. Operations may be called from any thread and run on the
// thread the object lives on (the Qt main thread), where the delegate is
// told too.
class BlueZCentral : public QObject, public BleCentral {
    Q_OBJECT

  public:
    // `bus` is the system bus (DBUS_SYSTEM_BUS_ADDRESS in tests).
    explicit BlueZCentral(QDBusConnection bus, std::shared_ptr<LogSink> log = nullptr);
    ~BlueZCentral() override;

    void start(std::weak_ptr<BleCentralDelegate> delegate) override;
    void scan(const std::string& service) override;
    void stopScan() override;
    void connect(const std::string& peripheral) override;
    void cancelConnection(const std::string& peripheral) override;
    void discoverServices(const std::string& peripheral, const std::string& service) override;
    void discoverCharacteristics(const std::string& peripheral, const std::string& service,
                                 const std::vector<std::string>& uuids) override;
    void notify(const std::string& peripheral, const std::string& characteristic) override;
    void write(const std::string& peripheral, const std::string& characteristic,
               const std::vector<uint8_t>& value) override;
    void read(const std::string& peripheral, const std::string& characteristic) override;

  private Q_SLOTS:
    void added(const QDBusMessage& message);
    void removed(const QDBusMessage& message);
    void changed(const QDBusMessage& message);

  private:
    using Objects = std::map<QString, std::map<QString, QVariantMap>>;

    template <class Step>
    void onOwnThread(Step step);
    std::shared_ptr<BleCentralDelegate> delegate() const;
    // Reads every object anew, then runs `then`.
    void load(std::function<void()> then = {});
    std::optional<QString> adapter() const;
    void reportPower();
    void reportServices(const QString& device);
    void seen(const QString& device);
    QString uuidOf(const QString& path, const QString& interface) const;

    QDBusConnection bus_;
    Log log_;
    std::weak_ptr<BleCentralDelegate> delegate_;
    bool started_ = false;
    bool loaded_ = false;
    std::optional<bool> toldPowered_;
    Objects objects_;
    // The service scanned for, and the devices reported in this scan.
    std::optional<QString> scanning_;
    std::set<QString> reported_;
    // Devices whose services are asked for, until BlueZ has resolved them.
    std::set<QString> resolving_;
};

}  // namespace pontil
