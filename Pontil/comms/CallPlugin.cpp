#include "Pontil/comms/CallPlugin.h"

namespace pontil {

void CallPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    auto state = Call::state(packet);
    if (state && onState) onState(*state, from);
}

}  // namespace pontil
