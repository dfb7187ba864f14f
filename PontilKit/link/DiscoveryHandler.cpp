#include "PontilKit/link/DiscoveryHandler.h"

#include "PontilKit/link/LanLinkCore.h"

namespace pontil {

void DiscoveryHandler::channelRead(std::string_view datagram, const std::string& senderHost) {
    DeviceIdentity identity;
    try {
        identity = DeviceIdentity::fromPacket(NetworkPacket::parse(datagram));
    } catch (const ProtocolError&) {
        return;
    }
    if (senderHost.empty()) return;
    if (auto link = link_.lock()) link->handleAnnouncement(identity, senderHost);
}

}  // namespace pontil
