#include "Pontil/comms/CallAudioPlugin.h"

#include "PontilKit/link/Device.h"

namespace pontil {

const PacketTypeSet& CallAudioPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{"pontil.callaudio"};
    return types;
}

void CallAudioPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    auto status = CallAudio::status(packet);
    if (!status || !onStatus || !from) return;
    onStatus(*status, from->id());
}

}  // namespace pontil
