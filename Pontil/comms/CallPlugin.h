#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/Call.h"

namespace pontil {

// A phone's calls ("kdeconnect.telephony").
// Stand-in until its feature lands: it takes the packet types below and does nothing with them.
// Plugins are called on link threads and guard their own state.
class CallPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{"kdeconnect.telephony"};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    // Every telephony packet that parses, on the link thread.
    std::function<void(const Call::State&, const std::shared_ptr<Device>&)> onState;
};

}  // namespace pontil
