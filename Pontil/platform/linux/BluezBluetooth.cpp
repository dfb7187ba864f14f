#include "Pontil/platform/linux/BluezBluetooth.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>
#include <functional>
#include <thread>

#include "Pontil/platform/linux/BlueZNames.h"
#include "Pontil/platform/linux/DBusValues.h"
#include "PontilKit/base/ChildEnvironment.h"
#include "PontilKit/messages/CallAudio.h"

namespace pontil {

namespace {

const QString kOfono = QStringLiteral("org.ofono");
const QString kAudioManager = QStringLiteral("org.ofono.HandsfreeAudioManager");
// The phone's side of the hands-free profile: the audio gateway.
const QString kAudioGateway = QStringLiteral("0000111f-0000-1000-8000-00805f9b34fb");
// The narrow-band codec every hands-free unit must take.
const char kCvsd = 1;

// a(oa{sv}): oFono's lists of modems, cards and calls.
std::map<QString, QVariantMap> readPathProperties(const QDBusArgument& arg) {
    std::map<QString, QVariantMap> out;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusObjectPath path;
        QVariantMap properties;
        arg.beginStructure();
        arg >> path >> properties;
        arg.endStructure();
        out[path.path()] = properties;
    }
    arg.endArray();
    return out;
}

std::optional<std::string> normalized(const QVariant& value) {
    return CallAudio::normalizeAddress(value.toString().toStdString());
}

}  // namespace

// One call's sound link: what the phone sends is played, what the input
// records is sent back, each way on a thread of its own, in the link's
// 8 kHz mono samples.
class ScoSound {
  public:
    ScoSound(int socket, const PulseAudio& pulse, Log log, std::function<void()> onClosed)
        : socket_(socket), log_(std::move(log)), onClosed_(std::move(onClosed)) {
        play_ = std::thread([this, &pulse] { playLoop(pulse); });
        record_ = std::thread([this, &pulse] { recordLoop(pulse); });
    }
    ~ScoSound() {
        stop_ = true;
        ::shutdown(socket_, SHUT_RDWR);
        play_.join();
        record_.join();
        ::close(socket_);
    }
    ScoSound(const ScoSound&) = delete;
    ScoSound& operator=(const ScoSound&) = delete;

  private:
    void playLoop(const PulseAudio& pulse) {
        std::string error;
        auto out = pulse.play(PulseAudio::Format{}, "Call", &error);
        if (!out) log_.error("No sound output for the call: " + error);
        char buffer[1024];
        while (!stop_) {
            pollfd ready{socket_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) break;
            if (out && !out->write(buffer, static_cast<size_t>(got))) out.reset();
        }
        if (!stop_) onClosed_();
    }

    void recordLoop(const PulseAudio& pulse) {
        auto in = pulse.record(PulseAudio::Format{}, "Call");
        if (!in) return;
        // One link packet's worth: 3 ms at 8 kHz.
        char buffer[48];
        while (!stop_) {
            if (!in->read(buffer, sizeof buffer)) return;
            ssize_t sent = ::send(socket_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_NOSIGNAL);
            // A full link drops the packet, as the radio would; a closed one ends it.
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
        }
    }

    int socket_;
    Log log_;
    std::function<void()> onClosed_;
    std::atomic<bool> stop_{false};
    std::thread play_;
    std::thread record_;
};

// A hands-free link to one paired phone, through oFono.
class OfonoHandsFree : public HandsFreeDevice, public std::enable_shared_from_this<OfonoHandsFree> {
  public:
    OfonoHandsFree(BluezBluetooth& owner, std::string address,
                   std::weak_ptr<HandsFreeDelegate> delegate)
        : owner_(&owner), address_(std::move(address)), delegate_(std::move(delegate)) {}

    const std::string& address() const { return address_; }
    std::shared_ptr<HandsFreeDelegate> delegate() const {
        return dropped_ ? nullptr : delegate_.lock();
    }

    void connect() override {
        if (!owner_) return;
        dropped_ = false;
        connecting_ = true;
        if (!owner_->agentRegistered_) owner_->registerAgent();
        if (owner_->linkUp(address_)) {
            linkChanged(true);
            return;
        }
        auto path = owner_->devicePathFor(address_);
        if (!path) {
            failed();
            return;
        }
        auto call = QDBusMessage::createMethodCall(bluez::kBusName, *path, bluez::kDevice,
                                                   "ConnectProfile");
        call << kAudioGateway;
        dbus::whenAnswered(owner_->bus_, call, owner_,
                           [weak = weak_from_this()](const QDBusMessage& reply) {
                               auto self = weak.lock();
                               if (self && reply.type() == QDBusMessage::ErrorMessage)
                                   self->failed();
                           });
    }

    void disconnect() override {
        connecting_ = false;
        dropped_ = true;
        if (!owner_) return;
        if (auto card = owner_->cardFor(address_)) owner_->closeSound(*card);
        if (auto path = owner_->devicePathFor(address_)) {
            auto call = QDBusMessage::createMethodCall(bluez::kBusName, *path, bluez::kDevice,
                                                       "DisconnectProfile");
            call << kAudioGateway;
            owner_->bus_.asyncCall(call);
        }
    }

    void acceptCall() override {
        auto modem = owner_ ? owner_->modemFor(address_) : std::nullopt;
        if (!modem) return;
        auto call = QDBusMessage::createMethodCall(kOfono, *modem, "org.ofono.VoiceCallManager",
                                                   "GetCalls");
        dbus::whenAnswered(owner_->bus_, call, owner_, [owner = owner_](const QDBusMessage& reply) {
            if (!owner || reply.type() != QDBusMessage::ReplyMessage) return;
            for (const auto& [path, properties] : readPathProperties(dbus::argumentAt(reply, 0))) {
                auto state = properties.value("State").toString();
                if (state != "incoming" && state != "waiting") continue;
                owner->bus_.asyncCall(
                    QDBusMessage::createMethodCall(kOfono, path, "org.ofono.VoiceCall", "Answer"));
                return;
            }
        });
    }

    void setInputMuted(bool muted) override {
        auto modem = owner_ ? owner_->modemFor(address_) : std::nullopt;
        if (!modem) return;
        auto call =
            QDBusMessage::createMethodCall(kOfono, *modem, "org.ofono.CallVolume", "SetProperty");
        call << QStringLiteral("Muted") << QVariant::fromValue(QDBusVariant(muted));
        owner_->bus_.asyncCall(call);
    }

    void transferAudioToComputer() override {
        auto card = owner_ ? owner_->cardFor(address_) : std::nullopt;
        if (!card) return;
        owner_->bus_.asyncCall(QDBusMessage::createMethodCall(
            kOfono, *card, "org.ofono.HandsfreeAudioCard", "Connect"));
    }

    void transferAudioToPhone() override {
        if (!owner_) return;
        if (auto card = owner_->cardFor(address_)) owner_->closeSound(*card);
    }

    // oFono's modem for the phone came up or went.
    void linkChanged(bool up) {
        if (up == up_) return;
        up_ = up;
        auto told = delegate();
        if (!told) return;
        if (up && connecting_) {
            connecting_ = false;
            told->handsFreeConnected(0);
        } else if (!up) {
            connecting_ = false;
            told->handsFreeDisconnected();
        }
    }

  private:
    void failed() {
        if (!connecting_) return;
        connecting_ = false;
        if (auto told = delegate()) told->handsFreeConnected(1);
    }

    QPointer<BluezBluetooth> owner_;
    std::string address_;
    std::weak_ptr<HandsFreeDelegate> delegate_;
    bool connecting_ = false;
    bool dropped_ = false;
    bool up_ = false;
};

void HandsFreeAudioAgent::NewConnection(const QDBusObjectPath& card,
                                        const QDBusUnixFileDescriptor& socket, uchar /*codec*/) {
    if (!socket.isValid()) return;
    owner_.soundOpened(card.path(), ::dup(socket.fileDescriptor()));
}

void HandsFreeAudioAgent::Release() {
    owner_.agentRegistered_ = false;
    std::vector<QString> open;
    for (const auto& [card, sound] : owner_.sounds_) open.push_back(card);
    for (const auto& card : open) owner_.closeSound(card);
}

QString BluezBluetooth::agentPath() {
    return QStringLiteral("/com/varnholt/pontil/handsfree");
}

BluezBluetooth::BluezBluetooth(QDBusConnection bus, std::shared_ptr<LogSink> log)
    : bus_(std::move(bus)), log_("call-audio", std::move(log)) {
    agent_ = std::make_unique<HandsFreeAudioAgent>(*this);
    agentExported_ =
        bus_.registerObject(agentPath(), agent_.get(), QDBusConnection::ExportAllSlots);
    bus_.connect(bluez::kBusName, "/", dbus::kObjectManager, "InterfacesAdded", this,
                 SLOT(bluezAdded(QDBusMessage)));
    bus_.connect(bluez::kBusName, "/", dbus::kObjectManager, "InterfacesRemoved", this,
                 SLOT(bluezRemoved(QDBusMessage)));
    bus_.connect(bluez::kBusName, "", dbus::kProperties, "PropertiesChanged", this,
                 SLOT(bluezChanged(QDBusMessage)));
    bus_.connect(kOfono, "/", "org.ofono.Manager", "ModemAdded", this,
                 SLOT(modemAdded(QDBusMessage)));
    bus_.connect(kOfono, "/", "org.ofono.Manager", "ModemRemoved", this,
                 SLOT(modemRemoved(QDBusMessage)));
    bus_.connect(kOfono, "", "org.ofono.Modem", "PropertyChanged", this,
                 SLOT(modemChanged(QDBusMessage)));
    bus_.connect(kOfono, "/", kAudioManager, "CardAdded", this, SLOT(cardAdded(QDBusMessage)));
    bus_.connect(kOfono, "/", kAudioManager, "CardRemoved", this, SLOT(cardRemoved(QDBusMessage)));
    auto* bluez = new QDBusServiceWatcher(bluez::kBusName, bus_,
                                          QDBusServiceWatcher::WatchForRegistration, this);
    QObject::connect(bluez, &QDBusServiceWatcher::serviceRegistered, this,
                     &BluezBluetooth::bluezAppeared);
    auto* ofono = new QDBusServiceWatcher(
        kOfono, bus_,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    QObject::connect(ofono, &QDBusServiceWatcher::serviceRegistered, this,
                     &BluezBluetooth::ofonoAppeared);
    QObject::connect(ofono, &QDBusServiceWatcher::serviceUnregistered, this,
                     &BluezBluetooth::ofonoVanished);
    loadBluez();
    loadOfono();
}

BluezBluetooth::~BluezBluetooth() {
    sounds_.clear();
    if (agentRegistered_) {
        auto call = QDBusMessage::createMethodCall(kOfono, "/", kAudioManager, "Unregister");
        call << QVariant::fromValue(QDBusObjectPath(agentPath()));
        bus_.call(call, QDBus::NoBlock);
    }
    if (agentExported_) bus_.unregisterObject(agentPath());
}

void BluezBluetooth::loadBluez() {
    auto call = QDBusMessage::createMethodCall(bluez::kBusName, "/", dbus::kObjectManager,
                                               "GetManagedObjects");
    dbus::whenAnswered(bus_, call, this, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) return;
        bluez_.clear();
        const QDBusArgument arg = dbus::argumentAt(reply, 0);
        arg.beginMap();
        while (!arg.atEnd()) {
            QDBusObjectPath path;
            arg.beginMapEntry();
            arg >> path;
            bluez_[path.path()] = dbus::interfacesOf(arg);
            arg.endMapEntry();
        }
        arg.endMap();
    });
}

void BluezBluetooth::loadOfono() {
    auto modems = QDBusMessage::createMethodCall(kOfono, "/", "org.ofono.Manager", "GetModems");
    dbus::whenAnswered(bus_, modems, this, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) return;
        modems_ = readPathProperties(dbus::argumentAt(reply, 0));
        modemsChanged();
    });
    auto cards = QDBusMessage::createMethodCall(kOfono, "/", kAudioManager, "GetCards");
    dbus::whenAnswered(bus_, cards, this, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) return;
        cards_ = readPathProperties(dbus::argumentAt(reply, 0));
    });
    registerAgent();
}

void BluezBluetooth::registerAgent() {
    // One request at a time: a second one would find this program holding the role.
    if (!agentExported_ || agentAsked_) return;
    agentAsked_ = true;
    auto call = QDBusMessage::createMethodCall(kOfono, "/", kAudioManager, "Register");
    call << QVariant::fromValue(QDBusObjectPath(agentPath())) << QByteArray(1, kCvsd);
    dbus::whenAnswered(bus_, call, this, [this](const QDBusMessage& reply) {
        agentAsked_ = false;
        if (reply.type() == QDBusMessage::ReplyMessage) {
            agentRegistered_ = true;
            return;
        }
        if (reply.errorName() != "org.ofono.Error.InUse" || toldAgentTaken_) return;
        toldAgentTaken_ = true;
        log_.info("Another program carries the hands-free sound; calls are heard there");
    });
}

void BluezBluetooth::bluezAppeared() {
    loadBluez();
}

void BluezBluetooth::ofonoAppeared() {
    loadOfono();
}

void BluezBluetooth::ofonoVanished() {
    agentRegistered_ = false;
    modems_.clear();
    cards_.clear();
    sounds_.clear();
    modemsChanged();
}

void BluezBluetooth::bluezAdded(const QDBusMessage& message) {
    auto path = message.arguments().value(0).value<QDBusObjectPath>().path();
    for (auto& [name, properties] : dbus::interfacesOf(dbus::argumentAt(message, 1)))
        bluez_[path][name] = properties;
}

void BluezBluetooth::bluezRemoved(const QDBusMessage& message) {
    auto path = message.arguments().value(0).value<QDBusObjectPath>().path();
    auto found = bluez_.find(path);
    if (found == bluez_.end()) return;
    for (const auto& name : message.arguments().value(1).toStringList()) found->second.erase(name);
    if (found->second.empty()) bluez_.erase(found);
}

void BluezBluetooth::bluezChanged(const QDBusMessage& message) {
    auto name = message.arguments().value(0).toString();
    auto found = bluez_.find(message.path());
    if (found == bluez_.end()) return;
    auto interface = found->second.find(name);
    if (interface == found->second.end()) return;
    QVariantMap changed;
    dbus::argumentAt(message, 1) >> changed;
    for (auto it = changed.begin(); it != changed.end(); ++it)
        interface->second.insert(it.key(), it.value());
    for (const auto& gone : message.arguments().value(2).toStringList())
        interface->second.remove(gone);
}

void BluezBluetooth::modemAdded(const QDBusMessage& message) {
    auto path = message.arguments().value(0).value<QDBusObjectPath>().path();
    QVariantMap properties;
    dbus::argumentAt(message, 1) >> properties;
    modems_[path] = properties;
    modemsChanged();
}

void BluezBluetooth::modemRemoved(const QDBusMessage& message) {
    modems_.erase(message.arguments().value(0).value<QDBusObjectPath>().path());
    modemsChanged();
}

void BluezBluetooth::modemChanged(const QDBusMessage& message) {
    auto found = modems_.find(message.path());
    if (found == modems_.end()) return;
    found->second.insert(message.arguments().value(0).toString(),
                         message.arguments().value(1).value<QDBusVariant>().variant());
    modemsChanged();
}

void BluezBluetooth::cardAdded(const QDBusMessage& message) {
    auto path = message.arguments().value(0).value<QDBusObjectPath>().path();
    QVariantMap properties;
    dbus::argumentAt(message, 1) >> properties;
    cards_[path] = properties;
}

void BluezBluetooth::cardRemoved(const QDBusMessage& message) {
    auto path = message.arguments().value(0).value<QDBusObjectPath>().path();
    closeSound(path);
    cards_.erase(path);
}

std::optional<std::string> BluezBluetooth::address() const {
    for (const auto& [path, interfaces] : bluez_) {
        auto adapter = interfaces.find(bluez::kAdapter);
        if (adapter == interfaces.end()) continue;
        if (!adapter->second.value("Powered").toBool()) return std::nullopt;
        return adapter->second.value("Address").toString().toStdString();
    }
    return std::nullopt;
}

std::optional<std::string> BluezBluetooth::name() const {
    for (const auto& [path, interfaces] : bluez_) {
        auto adapter = interfaces.find(bluez::kAdapter);
        if (adapter == interfaces.end()) continue;
        auto alias = adapter->second.value("Alias").toString();
        if (alias.isEmpty()) return std::nullopt;
        return alias.toStdString();
    }
    return std::nullopt;
}

std::vector<BluetoothDevice> BluezBluetooth::pairedDevices() const {
    std::vector<BluetoothDevice> out;
    for (const auto& [path, interfaces] : bluez_) {
        auto device = interfaces.find(bluez::kDevice);
        if (device == interfaces.end() || !device->second.value("Paired").toBool()) continue;
        const auto& properties = device->second;
        auto shown = properties.value("Alias").toString();
        if (shown.isEmpty()) shown = properties.value("Name").toString();
        out.push_back({properties.value("Address").toString().toStdString(), shown.toStdString(),
                       properties.value("Class").toUInt()});
    }
    return out;
}

std::shared_ptr<HandsFreeDevice> BluezBluetooth::handsFree(
    const BluetoothDevice& device, std::weak_ptr<HandsFreeDelegate> delegate) {
    auto made = std::make_shared<OfonoHandsFree>(*this, device.address, std::move(delegate));
    devices_.push_back(made);
    return made;
}

bool BluezBluetooth::openSettings() {
    // The desktop's own agent confirms the pairing code there.
    // Started with the environment the user's programs expect, not the
    // settings this one made for itself (the bus it may have named).
    QStringList environment;
    for (const auto& entry : ChildEnvironment::entries())
        environment << QString::fromStdString(entry);
    auto startDetached = [&](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setEnvironment(environment);
        return process.startDetached();
    };
    auto gnome = QStandardPaths::findExecutable("gnome-control-center");
    if (!gnome.isEmpty() && startDetached(gnome, {"bluetooth"})) return true;
    auto blueman = QStandardPaths::findExecutable("blueman-manager");
    if (!blueman.isEmpty() && startDetached(blueman, {})) return true;
    if (!saidNoSettings_)
        log_.info("No Bluetooth settings program to open (gnome-control-center, blueman-manager)");
    saidNoSettings_ = true;
    return false;
}

std::vector<std::shared_ptr<OfonoHandsFree>> BluezBluetooth::liveDevices() {
    std::vector<std::shared_ptr<OfonoHandsFree>> out;
    std::vector<std::weak_ptr<OfonoHandsFree>> kept;
    for (auto& weak : devices_) {
        if (auto device = weak.lock()) {
            out.push_back(device);
            kept.push_back(weak);
        }
    }
    devices_ = std::move(kept);
    return out;
}

bool BluezBluetooth::linkUp(const std::string& address) const {
    auto wanted = CallAudio::normalizeAddress(address);
    if (!wanted) return false;
    for (const auto& [path, properties] : modems_) {
        if (properties.value("Type").toString() != "hfp") continue;
        if (normalized(properties.value("Serial")) != wanted) continue;
        if (properties.value("Powered").toBool() && properties.value("Online").toBool())
            return true;
    }
    return false;
}

std::optional<QString> BluezBluetooth::modemFor(const std::string& address) const {
    auto wanted = CallAudio::normalizeAddress(address);
    for (const auto& [path, properties] : modems_) {
        if (properties.value("Type").toString() == "hfp" &&
            normalized(properties.value("Serial")) == wanted)
            return path;
    }
    return std::nullopt;
}

std::optional<QString> BluezBluetooth::cardFor(const std::string& address) const {
    auto wanted = CallAudio::normalizeAddress(address);
    for (const auto& [path, properties] : cards_) {
        if (normalized(properties.value("RemoteAddress")) == wanted) return path;
    }
    return std::nullopt;
}

std::optional<QString> BluezBluetooth::devicePathFor(const std::string& address) const {
    auto wanted = CallAudio::normalizeAddress(address);
    for (const auto& [path, interfaces] : bluez_) {
        auto device = interfaces.find(bluez::kDevice);
        if (device != interfaces.end() && normalized(device->second.value("Address")) == wanted)
            return path;
    }
    return std::nullopt;
}

void BluezBluetooth::modemsChanged() {
    for (const auto& device : liveDevices()) device->linkChanged(linkUp(device->address()));
}

void BluezBluetooth::soundOpened(const QString& card, int socket) {
    auto found = cards_.find(card);
    std::shared_ptr<HandsFreeDelegate> told;
    if (found != cards_.end()) {
        auto address = normalized(found->second.value("RemoteAddress"));
        for (const auto& device : liveDevices()) {
            if (CallAudio::normalizeAddress(device->address()) == address)
                told = device->delegate();
            if (told) break;
        }
    }
    if (!told) {
        // No phone here wants its sound: closing it leaves the sound on the phone.
        ::close(socket);
        return;
    }
    closeSound(card);
    sounds_[card] = std::make_unique<ScoSound>(socket, pulse_, log_, [this, card] {
        QMetaObject::invokeMethod(
            this, [this, card] { soundClosed(card); }, Qt::QueuedConnection);
    });
    told->handsFreeAudioOpened(0);
}

void BluezBluetooth::soundClosed(const QString& card) {
    closeSound(card);
}

void BluezBluetooth::closeSound(const QString& card) {
    auto found = sounds_.find(card);
    if (found == sounds_.end()) return;
    sounds_.erase(found);
    auto properties = cards_.find(card);
    if (properties == cards_.end()) return;
    auto address = normalized(properties->second.value("RemoteAddress"));
    for (const auto& device : liveDevices()) {
        if (CallAudio::normalizeAddress(device->address()) != address) continue;
        if (auto told = device->delegate()) told->handsFreeAudioClosed();
    }
}

}  // namespace pontil
