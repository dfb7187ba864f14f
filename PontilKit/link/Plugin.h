#pragma once

#include <memory>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/PacketType.h"

namespace pontil {

class Device;

// A feature of the application. Called on link threads, possibly on several
// at once for different devices: a plugin guards its own state and returns
// quickly, since the next packet of that device waits for it.
class Plugin {
  public:
    virtual ~Plugin() = default;

    // The packet types the plugin takes; read for every packet, so keep it a
    // fixed set, and one that is never destroyed: a link thread may still be
    // handing on a packet while the process exits.
    virtual const PacketTypeSet& incoming() const = 0;
    virtual void onPaired(const std::shared_ptr<Device>& /*device*/) {}
    virtual void onFeaturesChanged(const std::shared_ptr<Device>& /*device*/) {}
    virtual void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) = 0;
};

}  // namespace pontil
