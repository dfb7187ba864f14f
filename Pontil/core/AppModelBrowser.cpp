// What the browser extensions are told: the paired devices they may share
// to, call from or text from, and the TVs they may play on.
#include <algorithm>
#include <memory>

#include "Pontil/core/AppModel.h"
#include "Pontil/core/NameOrder.h"
#include "PontilKit/link/Device.h"

namespace pontil {

BrowserState AppModel::describeForBrowser() const {
    std::vector<std::shared_ptr<Device>> shown;
    for (const auto& device : c_.connected->all())
        if (device->isPaired() && !device->link()->identity().deviceType.isComputer())
            shown.push_back(device);

    auto before = nameOrder(env_.collationLocale);
    std::stable_sort(shown.begin(), shown.end(),
                     [&](const auto& a, const auto& b) { return before(a->name(), b->name()); });

    BrowserState state;
    state.status = std::string(BrowserState::ready);
    state.computer = identity_.deviceName;
    // A wire value the extensions know; it names the desktop side.
    state.platform = "macos";
    for (const auto& device : shown) {
        const auto& peer = device->link()->identity();
        bool speaks = device->features().contains(PhoneFeature::messages);
        const auto& accepts = peer.incomingCapabilities;
        state.devices.push_back({peer.deviceId, peer.deviceName,
                                 std::string(peer.deviceType.rawValue()),
                                 speaks && accepts.contains(PacketType::callRequest),
                                 speaks && accepts.contains(PacketType::smsRequest)});
    }
    for (const auto& tv : *c_.playOnTv->tvs) state.tvs.push_back({tv.id, tv.name});
    return state;
}

std::shared_ptr<Device> AppModel::browserPhone(const std::optional<std::string>& deviceId) const {
    if (!deviceId) return primaryPhone();
    auto device = c_.connected->device(*deviceId);
    return device && device->isPaired() ? device : nullptr;
}

}  // namespace pontil
