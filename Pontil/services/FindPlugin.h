#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/platform/Log.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/Plugin.h"

namespace pontil {

// Rings this computer when a device asks ("kdeconnect.findmyphone.request").
// Stand-in until its feature lands: it takes the packet types below and only
// logs that a ring was asked.
// Plugins are called on link threads and guard their own state.
class FindPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{"kdeconnect.findmyphone.request"};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>& from) override {
        Log("find").info("Asked to ring by " + from->name());
    }
};

}  // namespace pontil
