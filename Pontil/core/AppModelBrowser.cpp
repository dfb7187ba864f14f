// What the browser extensions are told: the paired devices they may share
// to, call from or text from, and the TVs they may play on.
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>

#include "Pontil/core/AppModel.h"
#include "PontilKit/Device.h"

namespace pontil {

namespace {

// The file manager's order: the locale's collation with runs of digits
// compared as numbers ("…9" before "…10").
std::unique_ptr<icu::Collator> nameCollator(const std::string& localeName) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale =
        localeName.empty() ? icu::Locale::getDefault() : icu::Locale(localeName.c_str());
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

}  // namespace

BrowserState AppModel::describeForBrowser() const {
    std::vector<std::shared_ptr<Device>> shown;
    for (const auto& device : c_.connected->all())
        if (device->isPaired() && !device->link()->identity().deviceType.isComputer())
            shown.push_back(device);

    auto collator = nameCollator(env_.collationLocale);
    std::stable_sort(shown.begin(), shown.end(), [&](const auto& a, const auto& b) {
        if (!collator) return a->name() < b->name();
        UErrorCode status = U_ZERO_ERROR;
        return collator->compareUTF8(a->name(), b->name(), status) == UCOL_LESS;
    });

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
