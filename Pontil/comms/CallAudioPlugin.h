#pragma once

#include <functional>
#include <memory>
#include <string>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/CallAudio.h"

namespace pontil {

// A phone's call-audio status ("pontil.callaudio"), handed on with the
// phone's device id. Called on link threads; it keeps no state.
class CallAudioPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;
    // Set once before the link starts; called on the link thread.
    std::function<void(const CallAudio::Status&, const std::string&)> onStatus;
};

}  // namespace pontil
