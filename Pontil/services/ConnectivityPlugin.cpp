#include "Pontil/services/ConnectivityPlugin.h"

#include "PontilKit/link/Device.h"

namespace pontil {

const PacketTypeSet& ConnectivityPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::connectivityReport)};
    return types;
}

void ConnectivityPlugin::onPaired(const std::shared_ptr<Device>& device) {
    device->send(ConnectivityReport::request());
}

void ConnectivityPlugin::onPacket(const NetworkPacket& packet,
                                  const std::shared_ptr<Device>& from) {
    auto report = ConnectivityReport::fromPacket(packet);
    if (!report) return;
    {
        std::lock_guard guard(lock);
        auto [entry, added] = reports.try_emplace(from->id(), *report);
        if (!added) {
            if (entry->second == *report) return;
            entry->second = std::move(*report);
        }
    }
    if (onChange) onChange();
}

}  // namespace pontil
