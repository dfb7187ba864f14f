#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/DeviceRegistry.h"
#include "PontilKit/Plugin.h"

namespace pontil {

// Shows phone notifications as desktop notifications, over the registry.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class NotificationPlugin : public Plugin {
  public:
    explicit NotificationPlugin(std::shared_ptr<DeviceRegistry> devices)
        : devices(std::move(devices)) {}
    const std::shared_ptr<DeviceRegistry> devices;
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    // Guarded by `lock`; while false no phone notification is shown.
    mutable std::mutex lock;
    bool enabled = true;
    std::function<void()> onShown;
};

}  // namespace pontil
