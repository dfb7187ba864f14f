#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/BatteryStatus.h"

namespace pontil {

// Phone batteries and this computer's battery, over the registry.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class BatteryPlugin : public Plugin {
  public:
    explicit BatteryPlugin(std::shared_ptr<DeviceRegistry> devices) : devices(std::move(devices)) {}
    const std::shared_ptr<DeviceRegistry> devices;
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    std::function<void()> onChange;
    // The last status per device id, guarded by `lock`.
    mutable std::mutex lock;
    std::map<std::string, BatteryStatus> levels;
};

}  // namespace pontil
