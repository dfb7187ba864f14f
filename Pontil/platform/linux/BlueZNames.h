#pragma once

#include <QString>

// The Bluetooth service's bus name and interfaces, shared by the sources that
// talk to it.
namespace pontil::bluez {

inline const QString kBusName = QStringLiteral("org.bluez");
inline const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
inline const QString kDevice = QStringLiteral("org.bluez.Device1");
inline const QString kGattService = QStringLiteral("org.bluez.GattService1");
inline const QString kGattCharacteristic = QStringLiteral("org.bluez.GattCharacteristic1");

}  // namespace pontil::bluez
