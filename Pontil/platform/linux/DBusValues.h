#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <map>

namespace pontil::dbus {

inline const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
inline const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The values the system services send, read whether they arrive as plain
// variants or still marshalled (QDBusArgument).

// a{sa{sv}}: an object's interfaces and their properties.
std::map<QString, QVariantMap> interfacesOf(const QDBusArgument& arg);
// The message's argument at `index`, still marshalled.
QDBusArgument argumentAt(const QDBusMessage& message, int index);
QString pathOf(const QVariant& value);
QStringList stringsOf(const QVariant& value);
QByteArray bytesOf(const QVariant& value);

// Runs `done` with the reply once it comes; `this` of the caller is
// `context`, so a reply after it went is dropped.
void whenAnswered(QDBusConnection& bus, const QDBusMessage& call, QObject* context,
                  std::function<void(const QDBusMessage&)> done);

}  // namespace pontil::dbus
