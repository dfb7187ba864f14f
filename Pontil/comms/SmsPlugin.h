#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/SmsMessage.h"

namespace pontil {

// A phone's text messages ("kdeconnect.sms.messages").
// Stand-in until its feature lands: it takes the packet types below and does nothing with them.
// Plugins are called on link threads and guard their own state.
class SmsPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{"kdeconnect.sms.messages"};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    // Messages and the phone's device id.
    std::function<void(const std::vector<SmsMessage>&, const std::string&)> onMessages;
};

}  // namespace pontil
