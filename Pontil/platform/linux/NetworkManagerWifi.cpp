#include "Pontil/platform/linux/NetworkManagerWifi.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <thread>

#include "Pontil/platform/linux/DBusValues.h"

namespace pontil {

namespace {

const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettings = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kProfile = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kWifiSetting = QStringLiteral("802-11-wireless");
constexpr uint kWifiDevice = 2;
// NMActiveConnectionState.
constexpr uint kActivated = 2;
constexpr uint kDeactivating = 3;

using Settings = QMap<QString, QVariantMap>;

QByteArray toBytes(const Ssid& ssid) {
    return QByteArray(reinterpret_cast<const char*>(ssid.data()), static_cast<int>(ssid.size()));
}

std::vector<QString> pathsOf(const QVariant& value) {
    std::vector<QString> out;
    if (value.canConvert<QDBusArgument>()) {
        QList<QDBusObjectPath> paths;
        value.value<QDBusArgument>() >> paths;
        for (const auto& p : paths) out.push_back(p.path());
    } else {
        for (const auto& p : value.value<QList<QDBusObjectPath>>()) out.push_back(p.path());
    }
    return out;
}

bool none(const QString& path) {
    return path.isEmpty() || path == "/";
}

}  // namespace

NetworkManagerWifi::NetworkManagerWifi(QDBusConnection bus,
                                       std::chrono::milliseconds activationLimit)
    : bus_(std::move(bus)), activationLimit_(activationLimit) {
    qDBusRegisterMetaType<Settings>();
    qDBusRegisterMetaType<QList<QByteArray>>();
}

QDBusMessage NetworkManagerWifi::call(const QString& path, const QString& interface,
                                      const QString& method, const QVariantList& args) {
    auto message = QDBusMessage::createMethodCall(kNetworkManager, path, interface, method);
    message.setArguments(args);
    return bus_.call(message);
}

std::optional<QVariant> NetworkManagerWifi::property(const QString& path, const QString& interface,
                                                     const QString& name) {
    auto reply = call(path, "org.freedesktop.DBus.Properties", "Get", {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

std::optional<QString> NetworkManagerWifi::device(const std::optional<QString>& interface) {
    auto reply = call(kManagerPath, kNetworkManager, "GetDevices");
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    for (const auto& path : pathsOf(reply.arguments().value(0))) {
        auto type = property(path, kDevice, "DeviceType");
        if (!type || type->toUInt() != kWifiDevice) continue;
        if (interface &&
            property(path, kDevice, "Interface").value_or(QVariant()).toString() != *interface)
            continue;
        return path;
    }
    return std::nullopt;
}

std::optional<std::string> NetworkManagerWifi::interfaceName() {
    auto path = device();
    if (!path) return std::nullopt;
    auto name = property(*path, kDevice, "Interface");
    if (!name || name->toString().isEmpty()) return std::nullopt;
    return name->toString().toStdString();
}

std::optional<Ssid> NetworkManagerWifi::currentSsid() {
    auto path = device();
    if (!path) return std::nullopt;
    auto active = property(*path, kWireless, "ActiveAccessPoint");
    if (!active || none(dbus::pathOf(*active))) return std::nullopt;
    auto ssid = property(dbus::pathOf(*active), kAccessPoint, "Ssid");
    if (!ssid) return std::nullopt;
    auto bytes = dbus::bytesOf(*ssid);
    if (bytes.isEmpty()) return std::nullopt;
    return Ssid(bytes.begin(), bytes.end());
}

std::optional<QString> NetworkManagerWifi::accessPoint(const QString& device, const Ssid& ssid) {
    auto reply = call(device, kWireless, "GetAllAccessPoints");
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    auto wanted = toBytes(ssid);
    for (const auto& path : pathsOf(reply.arguments().value(0))) {
        auto name = property(path, kAccessPoint, "Ssid");
        // Names are bytes: compared as they are, never as text.
        if (name && dbus::bytesOf(*name) == wanted) return path;
    }
    return std::nullopt;
}

bool NetworkManagerWifi::scan(const Ssid& ssid) {
    auto path = device();
    if (!path) return false;
    // A refused scan (one already running, too soon after the last) still
    // leaves what the device sees now.
    call(*path, kWireless, "RequestScan",
         {QVariantMap{{"ssids", QVariant::fromValue(QList<QByteArray>{toBytes(ssid)})}}});
    return accessPoint(*path, ssid).has_value();
}

std::optional<QString> NetworkManagerWifi::savedProfile(const Ssid& ssid) {
    auto reply = call(kSettingsPath, kSettings, "ListConnections");
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    auto wanted = toBytes(ssid);
    for (const auto& path : pathsOf(reply.arguments().value(0))) {
        auto settings = call(path, kProfile, "GetSettings");
        if (settings.type() != QDBusMessage::ReplyMessage) continue;
        Settings groups;
        settings.arguments().value(0).value<QDBusArgument>() >> groups;
        auto wifi = groups.find(kWifiSetting);
        if (wifi != groups.end() && dbus::bytesOf(wifi->value("ssid")) == wanted) return path;
    }
    return std::nullopt;
}

Result<void> NetworkManagerWifi::associate(const std::string& interfaceName, const Ssid& ssid) {
    auto path = device(QString::fromStdString(interfaceName));
    if (!path) return Unexpected(ProtocolError("no such wi-fi device"));
    auto target = QVariant::fromValue(QDBusObjectPath(accessPoint(*path, ssid).value_or("/")));
    auto devicePath = QVariant::fromValue(QDBusObjectPath(*path));
    QDBusMessage reply;
    QString active;
    if (auto profile = savedProfile(ssid)) {
        reply = call(kManagerPath, kNetworkManager, "ActivateConnection",
                     {QVariant::fromValue(QDBusObjectPath(*profile)), devicePath, target});
        if (reply.type() == QDBusMessage::ReplyMessage)
            active = dbus::pathOf(reply.arguments().value(0));
    } else {
        // The SSID alone: NetworkManager fills in the rest and asks its
        // secret agent for a password when the network has one.
        Settings settings{{kWifiSetting, QVariantMap{{"ssid", toBytes(ssid)}}}};
        reply = call(kManagerPath, kNetworkManager, "AddAndActivateConnection",
                     {QVariant::fromValue(settings), devicePath, target});
        if (reply.type() == QDBusMessage::ReplyMessage)
            active = dbus::pathOf(reply.arguments().value(1));
    }
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Unexpected(ProtocolError(reply.errorMessage().toStdString()));
    // Up once the active connection says so; this thread may wait.
    auto end = std::chrono::steady_clock::now() + activationLimit_;
    while (std::chrono::steady_clock::now() < end) {
        auto state = property(active, kActive, "State");
        if (!state) return Unexpected(ProtocolError("the connection went away"));
        if (state->toUInt() == kActivated) return {};
        if (state->toUInt() >= kDeactivating)
            return Unexpected(ProtocolError("the connection was deactivated"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Unexpected(ProtocolError("the connection did not come up"));
}

}  // namespace pontil
