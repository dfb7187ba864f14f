#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/SmsMessage.h"

namespace pontil {

// A phone's text messages ("kdeconnect.sms.messages"), handed on to the
// messages store. Holds no state; called on link threads, and `onMessages`
// is set once before the links start.
class SmsPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const auto& types = *new PacketTypeSet{"kdeconnect.sms.messages"};
        return types;
    }
    // A packet without a list of messages is an empty batch.
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;
    // Messages and the phone's device id.
    std::function<void(const std::vector<SmsMessage>&, const std::string&)> onMessages;
};

}  // namespace pontil
