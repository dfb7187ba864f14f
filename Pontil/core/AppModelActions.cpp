// What the model does for the views and the user: PontDrop's receiving
// mode and the phone's hotspot.
#include <algorithm>
#include <tuple>

#include "Pontil/core/AppModel.h"
#include "PontilKit/Device.h"

namespace pontil {

bool AppModel::hasPairedPhone() const {
    for (const auto& device : c_.connected->all())
        if (device->isPaired() && device->link()->identity().deviceType.isPhone()) return true;
    return false;
}

void AppModel::restorePontDrop() {
    auto& d = *env_.defaults;
    auto mode = PontDrop::Receiving::fromRawValue(d.string("pontDropReceiving").value_or(""))
                    .value_or(PontDrop::Receiving::off);
    auto& drop = *c_.pontDropPlugin->drop;
    // Stored as whole milliseconds since 1970.
    std::optional<SysMillis> until;
    if (auto stored = d.integer("pontDropUntil"))
        until = SysMillis(std::chrono::milliseconds(*stored));
    drop.restore(mode, until);
    pontDropReceiving = drop.receiving();
    pontDropUntil = drop.receivingUntil();
}

void AppModel::tickPontDrop() {
    c_.pontDropPlugin->drop->expire();
}

void AppModel::learnHotspot(const std::shared_ptr<Device>& device) {
    c_.hotspot->learn(device->id(), device->link()->host());
}

}  // namespace pontil
