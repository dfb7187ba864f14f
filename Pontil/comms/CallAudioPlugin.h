#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/CallAudio.h"

namespace pontil {

// A phone's call-audio status ("pontil.callaudio").
// Stand-in until its feature lands: it takes the packet types below and does nothing with them.
// Plugins are called on link threads and guard their own state.
class CallAudioPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{"pontil.callaudio"};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    // A phone's status and its device id, on the link thread.
    std::function<void(const CallAudio::Status&, const std::string&)> onStatus;
};

}  // namespace pontil
