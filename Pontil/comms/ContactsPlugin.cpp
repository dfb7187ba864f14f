#include "Pontil/comms/ContactsPlugin.h"

#include "PontilKit/link/Device.h"

namespace pontil {

void ContactsPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    auto contacts = PhoneContacts::contacts(packet);
    if (contacts && onContacts) onContacts(*contacts, from->id());
}

}  // namespace pontil
