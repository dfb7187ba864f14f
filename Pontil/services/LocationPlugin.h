#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/PhoneLocation.h"

namespace pontil {

// The phones' locations, per device id.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class LocationPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    std::function<void()> onChange;
    // The last position per device id, guarded by `lock`.
    mutable std::mutex lock;
    std::map<std::string, PhoneLocation> locations;
};

}  // namespace pontil
