#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <chrono>
#include <optional>

#include "Pontil/platform/WifiControl.h"

namespace pontil {

// This computer's Wi-Fi through NetworkManager on the system bus: the first
// Wi-Fi device, its current network (the active access point's SSID), scans
// for one network and joining it with the saved profile for it, or with a
// new one holding the SSID alone, so NetworkManager's profile or its secret
// agent supplies any password. Blocking calls; any thread but the main one.
class NetworkManagerWifi : public WifiControl {
  public:
    // `bus` is the system bus (DBUS_SYSTEM_BUS_ADDRESS in tests).
    // `activationLimit`: how long a joining network may take to come up.
    explicit NetworkManagerWifi(
        QDBusConnection bus, std::chrono::milliseconds activationLimit = std::chrono::seconds(90));

    std::optional<std::string> interfaceName() override;
    std::optional<Ssid> currentSsid() override;
    bool scan(const Ssid& ssid) override;
    Result<void> associate(const std::string& interfaceName, const Ssid& ssid) override;

  private:
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args = {});
    std::optional<QVariant> property(const QString& path, const QString& interface,
                                     const QString& name);
    // The first Wi-Fi device, or the one with that interface name.
    std::optional<QString> device(const std::optional<QString>& interface = std::nullopt);
    // The device's access points named `ssid`.
    std::optional<QString> accessPoint(const QString& device, const Ssid& ssid);
    std::optional<QString> savedProfile(const Ssid& ssid);

    QDBusConnection bus_;
    std::chrono::milliseconds activationLimit_;
};

}  // namespace pontil
