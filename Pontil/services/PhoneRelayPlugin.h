#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/Relay.h"

namespace pontil {

// Relays a phone's traffic between computers, over the registry.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class PhoneRelayPlugin : public Plugin {
  public:
    explicit PhoneRelayPlugin(std::shared_ptr<DeviceRegistry> devices)
        : devices(std::move(devices)) {}
    const std::shared_ptr<DeviceRegistry> devices;
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    // Phone traffic another computer relayed here, with that computer's name.
    std::function<void(const Relay::Message&, const std::string&)> onRelayed;
    // Wraps the packet for the computer relaying the phone and sends it
    // there; whether it was sent.
    virtual bool send(const NetworkPacket& /*packet*/, const std::string& /*phoneId*/) {
        return false;
    }
    // Phone id to the id of the computer relaying it.
    mutable std::mutex lock;
    std::map<std::string, std::string> routes;
    // Forgets every route through `computerId`.
    void forgetRoutesThrough(const std::string& computerId) {
        std::lock_guard guard(lock);
        std::erase_if(routes, [&](const auto& route) { return route.second == computerId; });
    }
};

}  // namespace pontil
