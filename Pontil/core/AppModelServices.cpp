// Small services of the model: which phone the messages and photo windows
// follow, the day's notification count, sending to a phone directly or
// through a relaying computer, media commands, the input-sharing state,
// reaching a phone that answered over Bluetooth LE, and the screen streams.
#include "Pontil/core/AppModel.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/messages/MediaPlayer.h"

namespace pontil {

void AppModel::syncMessages() {
    auto phone = primaryPhone();
    auto features = phone ? phone->features() : PhoneFeatures::all();
    auto photosPhone = phone && features.contains(PhoneFeature::photos) ? phone : nullptr;
    auto messagesPhone = phone && features.contains(PhoneFeature::messages) ? phone : nullptr;

    if (photosPhone) {
        c_.photos->attach(photosPhone->id());
        photosDevice_ = photosPhone->id();
    } else if (photosDevice_) {
        c_.photos->detach(*photosDevice_);
    }

    auto& messages = *c_.messages;
    if (!messagesPhone) {
        if (messagesDevice_ && messagesDevice_ == messages.deviceId) messages.hasPhone = false;
        return;
    }
    if (messagesDevice_ == messagesPhone->id() && *messages.hasPhone) return;
    messagesDevice_ = messagesPhone->id();
    messages.attach(messagesPhone->id());
}

void AppModel::countNotification() {
    long today = env_.localDay(env_.now());
    if (today != notificationsDay_) {
        notificationsDay_ = today;
        notificationsToday = 0;
    }
    notificationsToday = *notificationsToday + 1;
}

bool AppModel::sendToPhone(const std::string& deviceId, const NetworkPacket& packet) {
    auto device = c_.connected->device(deviceId);
    if (device && device->isPaired()) return device->send(packet);
    return c_.relay->send(packet, deviceId);
}

bool AppModel::sendTo(const std::string& deviceId, const NetworkPacket& packet) const {
    auto device = c_.connected->device(deviceId);
    return device && device->send(packet);
}

void AppModel::media(const std::string& deviceId, const std::string& player, MediaAction action) {
    if (!c_.connected->device(deviceId)) return;
    sendTo(deviceId, MediaRequest::command(player, action).toPacket());
}

void AppModel::seek(const std::string& deviceId, const std::string& player, int64_t positionMs) {
    if (!c_.connected->device(deviceId)) return;
    sendTo(deviceId, MediaRequest::seek(player, positionMs).toPacket());
}

void AppModel::inputChanged() {
    inputTarget = c_.inputShare->capture->remoteId();
    inputController = c_.inputShare->injector->controllerId();
    inputEdgesVersion = *inputEdgesVersion + 1;
}

void AppModel::reach(const Nearby::Answer& answer) {
    if (!link_) return;
    // Until the phone's own identity arrives over the link it is a phone
    // that speaks everything.
    DeviceIdentity provisional;
    provisional.deviceId = answer.deviceId;
    provisional.deviceName = "Phone";
    provisional.deviceType = DeviceType::phone;
    provisional.protocolVersion = 8;
    provisional.incomingCapabilities = Capabilities::mvp();
    provisional.outgoingCapabilities = Capabilities::mvp();
    provisional.tcpPort = answer.port;
    provisional.features = PhoneFeatures::all();
    for (const auto& address : answer.addresses) link_->connect(provisional, address);
}

void AppModel::screenStarted(const std::shared_ptr<Device>& device, const Screen::Info& info) {
    // A stream is the device's doing, asked for or not: its window never
    // takes the keyboard for it, or the user's typing would go to the
    // device. A window the user opened to ask keeps what it has.
    if (info.codec == Screen::jpeg) {
        c_.desktop->started(device->id(), device->name(), info.platform);
        c_.desktopWindow->showUnasked();
    } else {
        c_.screen->started(device->id(), device->name());
        c_.screenWindow->showUnasked();
    }
}

void AppModel::screenEnded(const std::string& deviceId) {
    auto end = [&](auto& viewer) {
        if (viewer.deviceId == deviceId && *viewer.phase != ScreenPhase::idle)
            viewer.phase = ScreenPhase::ended;
    };
    end(*c_.screen);
    end(*c_.desktop);
}

bool AppModel::playOnTv(const std::string& tvId, const std::string& url, const std::string& title,
                        const std::optional<std::string>& mime) {
    const auto& tvs = *c_.playOnTv->tvs;
    auto tv = std::find_if(tvs.begin(), tvs.end(), [&](const auto& t) { return t.id == tvId; });
    if (tv == tvs.end()) return false;
    c_.playOnTv->play(url, title, mime.value_or("video/mp4"), *tv);
    return true;
}

}  // namespace pontil
