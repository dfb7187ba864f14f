#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/link/Plugin.h"

namespace pontil {

// Shares this computer's screen with computers.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class ScreenHostPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    // Asked before the screen is shared; true until the model wires it.
    std::function<bool()> allows = [] { return true; };
    std::function<void(const std::optional<std::string>&)> onChange;
    // Stops a running share to `deviceId` (any device when none).
    virtual void stop(const std::optional<std::string>& /*deviceId*/) {}
};

}  // namespace pontil
