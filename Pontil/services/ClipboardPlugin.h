#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/DeviceRegistry.h"
#include "PontilKit/Plugin.h"

namespace pontil {

// Clipboard sync with devices, over the registry.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class ClipboardPlugin : public Plugin {
  public:
    explicit ClipboardPlugin(std::shared_ptr<DeviceRegistry> devices)
        : devices(std::move(devices)) {}
    const std::shared_ptr<DeviceRegistry> devices;
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    std::function<void()> onSync;
    // The repeating one-second check of the clipboard.
    virtual void startWatching() {}
};

}  // namespace pontil
