#include "Pontil/services/LocationPlugin.h"

#include "PontilKit/link/Device.h"

namespace pontil {

const PacketTypeSet& LocationPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::location)};
    return types;
}

void LocationPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    auto location = PhoneLocation::fromPacket(packet);
    if (!location) return;
    {
        std::lock_guard guard(lock);
        auto [entry, added] = locations.try_emplace(from->id(), *location);
        // A late, older report never replaces a newer one; an undated one
        // counts as older than any dated one.
        if (!added && location->time >= entry->second.time) entry->second = *location;
    }
    if (onChange) onChange();
}

}  // namespace pontil
