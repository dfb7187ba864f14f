#include "Pontil/comms/SmsPlugin.h"

#include "PontilKit/link/Device.h"

namespace pontil {

void SmsPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    auto messages = Sms::messages(packet);
    if (messages && onMessages) onMessages(*messages, from->id());
}

}  // namespace pontil
