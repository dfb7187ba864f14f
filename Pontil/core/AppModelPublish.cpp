// Published state: the device view model, the primary device and phone,
// the step to the next device and the request list.
#include <algorithm>

#include "Pontil/core/AppModel.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/DeviceFocus.h"

namespace pontil {

namespace {

std::optional<std::string> selectedPhone(const Defaults& defaults) {
    return defaults.string("selectedPhone");
}

std::shared_ptr<Device> pickAmong(const std::vector<std::shared_ptr<Device>>& devices,
                                  std::optional<std::string> preferred) {
    auto picked = DeviceFocus{std::move(preferred)}.pick(
        devices, [](const auto& d) { return d->id(); }, [](const auto& d) { return d->name(); });
    return picked.value_or(nullptr);
}

template <class T>
std::optional<T> lookUp(std::mutex& lock, const std::map<std::string, T>& table,
                        const std::string& id) {
    std::lock_guard guard(lock);
    auto found = table.find(id);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::shared_ptr<Device> AppModel::primaryDevice() const {
    std::vector<std::shared_ptr<Device>> paired;
    for (const auto& device : c_.connected->all())
        if (device->isPaired()) paired.push_back(device);
    return pickAmong(paired, selectedPhone(*env_.defaults));
}

std::vector<std::shared_ptr<Device>> AppModel::pairedPhones() const {
    std::vector<std::shared_ptr<Device>> phones;
    for (const auto& device : c_.connected->all())
        if (device->isPaired() && device->link()->identity().deviceType.isPhone())
            phones.push_back(device);
    return phones;
}

std::shared_ptr<Device> AppModel::primaryPhone() const {
    return pickAmong(pairedPhones(), selectedPhone(*env_.defaults));
}

DeviceState AppModel::stateOf(const Device& device) const {
    const auto& peer = device.link()->identity();
    DeviceState state;
    state.id = peer.deviceId;
    state.name = peer.deviceName;
    state.type = peer.deviceType;
    state.host = device.link()->host();
    state.medium = linkMediumTo(state.host);
    state.pairState = device.pairState();
    state.isPaired = state.pairState == PairState::paired;
    if (state.pairState == PairState::requested || state.pairState == PairState::requestedByPeer)
        state.code = device.verificationCode();
    // Each table is read under its own lock, one at a time.
    state.battery = lookUp(c_.battery->lock, c_.battery->levels, peer.deviceId);
    if (auto report = lookUp(c_.connectivity->lock, c_.connectivity->reports, peer.deviceId))
        state.signal = report->best();
    state.media = c_.mediaPlugin->nowPlaying(peer.deviceId);
    state.location = lookUp(c_.locations->lock, c_.locations->locations, peer.deviceId);
    const auto& accepts = peer.incomingCapabilities;
    state.canPontDrop = accepts.contains(PacketType::pontDropRequest);
    state.features = device.features();
    state.canRing = accepts.contains(PacketType::findMyPhone);
    state.takesNotifications = accepts.contains(PacketType::notification);
    return state;
}

void AppModel::publish() {
    auto primary = primaryDevice();
    auto phone = primaryPhone();
    primaryId = primary ? std::optional(primary->id()) : std::nullopt;
    phoneId = phone ? std::optional(phone->id()) : std::nullopt;
    c_.callAudio->attach(callAudioPhoneId());
    syncMessages();

    std::vector<DeviceState> list;
    for (const auto& device : c_.connected->all()) list.push_back(stateOf(*device));
    // Equal names fall back to the id so the order never flickers.
    std::stable_sort(list.begin(), list.end(), [](const DeviceState& a, const DeviceState& b) {
        int byName = compareCanonical(a.name, b.name);
        return byName != 0 ? byName < 0 : a.id < b.id;
    });
    devices = std::move(list);
    showRequests();
    updateWidget();
    c_.browsers->refresh();

    std::vector<std::pair<std::string, std::string>> drives;
    for (const auto& device : pairedPhones()) {
        const auto& peer = device->link()->identity();
        if (peer.incomingCapabilities.contains(PacketType::filesRequest) &&
            device->features().contains(PhoneFeature::files))
            drives.emplace_back(peer.deviceId, peer.deviceName);
    }
    c_.drives->show(drives);
}

std::optional<DeviceState> AppModel::nextPhone() const {
    std::vector<DeviceState> paired;
    for (const auto& state : *devices)
        if (state.pairState == PairState::paired) paired.push_back(state);
    return DeviceFocus{*primaryId}.next(
        paired, [](const DeviceState& s) { return s.id; },
        [](const DeviceState& s) { return s.name; });
}

void AppModel::showNextPhone() {
    auto next = nextPhone();
    if (!next || next->id == *primaryId) return;
    env_.defaults->set("selectedPhone", JSONValue(next->id));
    publish();
}

void AppModel::showRequests() {
    std::vector<Request> requests;
    for (const auto& state : *devices)
        if (state.pairState == PairState::requestedByPeer)
            requests.push_back(Request::pairing(state.id));
    for (const auto& ask : *pontDropAsks) requests.push_back(Request::pontDrop(ask.offer.id));
    if (!requestWindow_) {
        if (env_.makeRequestWindow) requestWindow_ = env_.makeRequestWindow();
        if (!requestWindow_) return;
    }
    requestWindow_->update(requests);
}

void AppModel::observeSettings() {
    // Observers capture the model raw: the properties they observe live in
    // it and go with it.
    mirrorsNotifications.observe([this](bool on) {
        {
            std::lock_guard guard(c_.notifications->lock);
            c_.notifications->enabled = on;
        }
        env_.defaults->set("mirrorsNotifications", JSONValue(on));
    });
    switcherStyle.observe([this](PhoneSwitcherStyle style) {
        env_.defaults->set("switcherStyle", JSONValue(std::string(style.rawValue())));
    });
    // Every write stores, an unchanged one too; the keys change only when
    // the value does.
    usesShortcuts.observe([this](bool on) {
        shortcuts()->setEnabled(on);
        env_.defaults->set("usesShortcuts", JSONValue(on));
    });
    pontDropAsks.observe([this](const auto&) { showRequests(); });
}

}  // namespace pontil
