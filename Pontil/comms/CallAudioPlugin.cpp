#include "Pontil/comms/CallAudioPlugin.h"

#include "PontilKit/link/Device.h"

namespace pontil {

const PacketTypeSet& CallAudioPlugin::incoming() const {
    static const PacketTypeSet types{"pontil.callaudio"};
    return types;
}

void CallAudioPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    auto status = CallAudio::status(packet);
    if (!status || !onStatus || !from) return;
    onStatus(*status, from->id());
}

}  // namespace pontil
