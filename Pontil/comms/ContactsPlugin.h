#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/PhoneContact.h"

namespace pontil {

// A phone's contacts ("pontil.contacts").
// Stand-in until its feature lands: it takes the packet types below and does nothing with them.
// Plugins are called on link threads and guard their own state.
class ContactsPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{"pontil.contacts"};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    // Contacts and the phone's device id.
    std::function<void(const std::vector<PhoneContact>&, const std::string&)> onContacts;
};

}  // namespace pontil
