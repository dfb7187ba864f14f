#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"

namespace pontil {

// Shares this computer's notifications with paired devices, over the registry.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class NotificationSharePlugin : public Plugin {
  public:
    explicit NotificationSharePlugin(std::shared_ptr<DeviceRegistry> devices)
        : devices(std::move(devices)) {}
    const std::shared_ptr<DeviceRegistry> devices;
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    std::function<void(bool)> onAccessChange;
    // Starts the three-second poll of the desktop's notifications.
    virtual void start() {}
};

}  // namespace pontil
