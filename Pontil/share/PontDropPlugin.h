#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/share/SharePlugin.h"
#include "PontilKit/DeviceRegistry.h"
#include "PontilKit/Plugin.h"
#include "PontilKit/PontDrop.h"

namespace pontil {

// PontDrop over the share plugin and the registry; `drop` is the offer engine every device admits
// guests through. Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class PontDropPlugin : public Plugin {
  public:
    PontDropPlugin(std::shared_ptr<SharePlugin> share, std::shared_ptr<DeviceRegistry> devices)
        : share(std::move(share)), devices(std::move(devices)) {}
    const std::shared_ptr<SharePlugin> share;
    const std::shared_ptr<DeviceRegistry> devices;
    const std::shared_ptr<PontDrop> drop = std::make_shared<PontDrop>();
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
};

}  // namespace pontil
