#pragma once

#include <memory>
#include <vector>

#include "PontilKit/link/Plugin.h"

namespace pontil {

// Fans packets and device events out to the application's plugins in their
// fixed order. Immutable once made, so it needs no lock.
class PluginRouter {
  public:
    explicit PluginRouter(std::vector<std::shared_ptr<Plugin>> plugins)
        : plugins_(std::move(plugins)) {}

    const std::vector<std::shared_ptr<Plugin>>& plugins() const { return plugins_; }

    PacketTypeSet incomingCapabilities() const;
    void onPaired(const std::shared_ptr<Device>& device) const;
    void onFeaturesChanged(const std::shared_ptr<Device>& device) const;
    // True when at least one plugin took the packet.
    bool dispatch(const NetworkPacket& packet, const std::shared_ptr<Device>& from) const;

  private:
    const std::vector<std::shared_ptr<Plugin>> plugins_;
};

}  // namespace pontil
