#include "Pontil/platform/linux/BlueZCentral.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMetaObject>

#include "Pontil/platform/linux/BlueZNames.h"
#include "Pontil/platform/linux/DBusValues.h"

namespace pontil {

namespace {

std::vector<uint8_t> toVector(const QByteArray& bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

BlueZCentral::BlueZCentral(QDBusConnection bus, std::shared_ptr<LogSink> log)
    : bus_(std::move(bus)), log_("nearby", std::move(log)) {
    bus_.connect(bluez::kBusName, "/", dbus::kObjectManager, "InterfacesAdded", this,
                 SLOT(added(QDBusMessage)));
    bus_.connect(bluez::kBusName, "/", dbus::kObjectManager, "InterfacesRemoved", this,
                 SLOT(removed(QDBusMessage)));
    bus_.connect(bluez::kBusName, "", dbus::kProperties, "PropertiesChanged", this,
                 SLOT(changed(QDBusMessage)));
}

BlueZCentral::~BlueZCentral() = default;

template <class Step>
void BlueZCentral::onOwnThread(Step step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

std::shared_ptr<BleCentralDelegate> BlueZCentral::delegate() const {
    return started_ ? delegate_.lock() : nullptr;
}

void BlueZCentral::start(std::weak_ptr<BleCentralDelegate> d) {
    onOwnThread([this, d = std::move(d)] {
        delegate_ = d;
        started_ = true;
        toldPowered_.reset();
        load([this] { reportPower(); });
    });
}

void BlueZCentral::load(std::function<void()> then) {
    auto call = QDBusMessage::createMethodCall(bluez::kBusName, "/", dbus::kObjectManager,
                                               "GetManagedObjects");
    dbus::whenAnswered(bus_, call, this, [this, then = std::move(then)](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage) {
            objects_.clear();
            const QDBusArgument arg = dbus::argumentAt(reply, 0);
            arg.beginMap();
            while (!arg.atEnd()) {
                QDBusObjectPath path;
                arg.beginMapEntry();
                arg >> path;
                objects_[path.path()] = dbus::interfacesOf(arg);
                arg.endMapEntry();
            }
            arg.endMap();
        }
        // Without BlueZ there is no adapter: powered off.
        loaded_ = true;
        if (then) then();
    });
}

std::optional<QString> BlueZCentral::adapter() const {
    for (const auto& [path, interfaces] : objects_)
        if (interfaces.contains(bluez::kAdapter)) return path;
    return std::nullopt;
}

void BlueZCentral::reportPower() {
    if (!loaded_) return;
    auto path = adapter();
    bool on = path && objects_.at(*path).at(bluez::kAdapter).value("Powered").toBool();
    if (toldPowered_ == on) return;
    toldPowered_ = on;
    if (auto d = delegate()) d->centralPowered(on);
}

void BlueZCentral::scan(const std::string& service) {
    onOwnThread([this, service = q(service)] {
        auto path = adapter();
        if (!path) return;
        scanning_ = service;
        reported_.clear();
        auto filter = QDBusMessage::createMethodCall(bluez::kBusName, *path, bluez::kAdapter,
                                                     "SetDiscoveryFilter");
        filter << QVariantMap{{"UUIDs", QStringList{service}}, {"Transport", QString("le")}};
        bus_.asyncCall(filter);
        auto start = QDBusMessage::createMethodCall(bluez::kBusName, *path, bluez::kAdapter,
                                                    "StartDiscovery");
        dbus::whenAnswered(bus_, start, this, [this](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage)
                log_.info("Bluetooth discovery did not start: " +
                          reply.errorMessage().toStdString());
        });
    });
}

void BlueZCentral::stopScan() {
    onOwnThread([this] {
        if (!scanning_) return;
        scanning_.reset();
        if (auto path = adapter())
            bus_.asyncCall(QDBusMessage::createMethodCall(bluez::kBusName, *path, bluez::kAdapter,
                                                          "StopDiscovery"));
    });
}

void BlueZCentral::seen(const QString& device) {
    if (!scanning_ || reported_.contains(device)) return;
    auto found = objects_.find(device);
    if (found == objects_.end() || !found->second.contains(bluez::kDevice)) return;
    auto uuids = dbus::stringsOf(found->second.at(bluez::kDevice).value("UUIDs"));
    if (!uuids.contains(*scanning_, Qt::CaseInsensitive)) return;
    reported_.insert(device);
    if (auto d = delegate()) d->discovered(device.toStdString());
}

void BlueZCentral::connect(const std::string& peripheral) {
    onOwnThread([this, path = q(peripheral)] {
        auto call =
            QDBusMessage::createMethodCall(bluez::kBusName, path, bluez::kDevice, "Connect");
        dbus::whenAnswered(bus_, call, this, [this, path](const QDBusMessage& reply) {
            auto d = delegate();
            if (!d) return;
            if (reply.type() == QDBusMessage::ErrorMessage)
                d->connectFailed(path.toStdString());
            else
                d->connected(path.toStdString());
        });
    });
}

void BlueZCentral::cancelConnection(const std::string& peripheral) {
    onOwnThread([this, path = q(peripheral)] {
        resolving_.erase(path);
        bus_.asyncCall(
            QDBusMessage::createMethodCall(bluez::kBusName, path, bluez::kDevice, "Disconnect"));
    });
}

void BlueZCentral::discoverServices(const std::string& peripheral, const std::string&) {
    onOwnThread([this, path = q(peripheral)] {
        resolving_.insert(path);
        auto found = objects_.find(path);
        if (found != objects_.end() && found->second.contains(bluez::kDevice) &&
            found->second.at(bluez::kDevice).value("ServicesResolved").toBool())
            reportServices(path);
    });
}

void BlueZCentral::reportServices(const QString& device) {
    if (!resolving_.erase(device)) return;
    // The GATT objects come with the resolution: read them all anew.
    load([this, device] {
        std::vector<BleAttribute> services;
        for (const auto& [path, interfaces] : objects_) {
            auto service = interfaces.find(bluez::kGattService);
            if (service == interfaces.end() ||
                dbus::pathOf(service->second.value("Device")) != device)
                continue;
            services.push_back(
                {path.toStdString(), uuidOf(path, bluez::kGattService).toStdString()});
        }
        if (auto d = delegate()) d->servicesFound(device.toStdString(), services);
    });
}

QString BlueZCentral::uuidOf(const QString& path, const QString& interface) const {
    auto found = objects_.find(path);
    if (found == objects_.end()) return {};
    auto properties = found->second.find(interface);
    if (properties == found->second.end()) return {};
    return properties->second.value("UUID").toString().toLower();
}

void BlueZCentral::discoverCharacteristics(const std::string& peripheral,
                                           const std::string& service,
                                           const std::vector<std::string>& uuids) {
    std::set<QString> wanted;
    for (const auto& uuid : uuids) wanted.insert(q(uuid).toLower());
    onOwnThread([this, device = q(peripheral), service = q(service), wanted] {
        std::vector<BleAttribute> found;
        for (const auto& [path, interfaces] : objects_) {
            auto c = interfaces.find(bluez::kGattCharacteristic);
            if (c == interfaces.end() || dbus::pathOf(c->second.value("Service")) != service)
                continue;
            auto uuid = uuidOf(path, bluez::kGattCharacteristic);
            if (wanted.contains(uuid)) found.push_back({path.toStdString(), uuid.toStdString()});
        }
        if (auto d = delegate())
            d->characteristicsFound(device.toStdString(), service.toStdString(), found);
    });
}

void BlueZCentral::notify(const std::string&, const std::string& characteristic) {
    onOwnThread([this, path = q(characteristic)] {
        bus_.asyncCall(QDBusMessage::createMethodCall(bluez::kBusName, path,
                                                      bluez::kGattCharacteristic, "StartNotify"));
    });
}

void BlueZCentral::write(const std::string&, const std::string& characteristic,
                         const std::vector<uint8_t>& value) {
    QByteArray bytes(reinterpret_cast<const char*>(value.data()), static_cast<int>(value.size()));
    onOwnThread([this, path = q(characteristic), bytes] {
        auto call = QDBusMessage::createMethodCall(bluez::kBusName, path,
                                                   bluez::kGattCharacteristic, "WriteValue");
        call << bytes << QVariantMap{{"type", QString("request")}};
        bus_.asyncCall(call);
    });
}

void BlueZCentral::read(const std::string& peripheral, const std::string& characteristic) {
    onOwnThread([this, device = peripheral, path = q(characteristic)] {
        auto call = QDBusMessage::createMethodCall(bluez::kBusName, path,
                                                   bluez::kGattCharacteristic, "ReadValue");
        call << QVariantMap{};
        dbus::whenAnswered(bus_, call, this, [this, device, path](const QDBusMessage& reply) {
            auto d = delegate();
            if (!d) return;
            std::optional<std::vector<uint8_t>> value;
            if (reply.type() == QDBusMessage::ReplyMessage)
                value = toVector(dbus::bytesOf(reply.arguments().value(0)));
            d->valueChanged(
                device,
                {path.toStdString(), uuidOf(path, bluez::kGattCharacteristic).toStdString()},
                value);
        });
    });
}

void BlueZCentral::added(const QDBusMessage& message) {
    auto path = message.arguments().value(0).value<QDBusObjectPath>().path();
    auto interfaces = dbus::interfacesOf(dbus::argumentAt(message, 1));
    for (auto& [name, properties] : interfaces) objects_[path][name] = properties;
    if (interfaces.contains(bluez::kAdapter)) reportPower();
    if (interfaces.contains(bluez::kDevice)) seen(path);
}

void BlueZCentral::removed(const QDBusMessage& message) {
    auto path = message.arguments().value(0).value<QDBusObjectPath>().path();
    auto found = objects_.find(path);
    if (found == objects_.end()) return;
    bool adapterGone = false;
    for (const auto& name : message.arguments().value(1).toStringList()) {
        adapterGone |= name == bluez::kAdapter;
        found->second.erase(name);
    }
    if (found->second.empty()) objects_.erase(found);
    if (adapterGone) reportPower();
}

void BlueZCentral::changed(const QDBusMessage& message) {
    auto interface = message.arguments().value(0).toString();
    auto path = message.path();
    QVariantMap changes;
    dbus::argumentAt(message, 1) >> changes;
    auto& properties = objects_[path][interface];
    for (auto it = changes.begin(); it != changes.end(); ++it)
        properties.insert(it.key(), it.value());
    for (const auto& gone : message.arguments().value(2).toStringList()) properties.remove(gone);

    if (interface == bluez::kAdapter && changes.contains("Powered")) {
        reportPower();
    } else if (interface == bluez::kDevice) {
        // An advertisement shows as a new signal strength or service list.
        if (changes.contains("RSSI") || changes.contains("UUIDs")) seen(path);
        if (changes.contains("ServicesResolved") && changes.value("ServicesResolved").toBool())
            reportServices(path);
        if (changes.contains("Connected") && !changes.value("Connected").toBool()) {
            resolving_.erase(path);
            if (auto d = delegate()) d->disconnected(path.toStdString());
        }
    } else if (interface == bluez::kGattCharacteristic && changes.contains("Value")) {
        auto& c = objects_[path][bluez::kGattCharacteristic];
        auto device = dbus::pathOf(
            objects_[dbus::pathOf(c.value("Service"))][bluez::kGattService].value("Device"));
        if (auto d = delegate())
            d->valueChanged(
                device.toStdString(),
                {path.toStdString(), uuidOf(path, bluez::kGattCharacteristic).toStdString()},
                toVector(dbus::bytesOf(changes.value("Value"))));
    }
}

}  // namespace pontil
