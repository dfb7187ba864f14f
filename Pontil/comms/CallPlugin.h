#pragma once

#include <functional>
#include <memory>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/Call.h"

namespace pontil {

// A phone's call events ("kdeconnect.telephony"), handed on to the
// application. Holds no state; called on link threads, and `onState` is set
// once before the links start.
class CallPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const auto& types = *new PacketTypeSet{"kdeconnect.telephony"};
        return types;
    }
    // Packets that do not parse (another type, an unknown event) are dropped.
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;
    // Every telephony packet that parses, on the link thread.
    std::function<void(const Call::State&, const std::shared_ptr<Device>&)> onState;
};

}  // namespace pontil
