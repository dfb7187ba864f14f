#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/browser/BrowserCompanion.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"

namespace pontil {

// Offers this computer's players and browser players to phones.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class MediaHostPlugin : public Plugin {
  public:
    MediaHostPlugin(std::shared_ptr<DeviceRegistry> devices,
                    std::shared_ptr<BrowserCompanion> browsers)
        : devices(std::move(devices)), browsers(std::move(browsers)) {}
    const std::shared_ptr<DeviceRegistry> devices;
    const std::shared_ptr<BrowserCompanion> browsers;
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
};

}  // namespace pontil
