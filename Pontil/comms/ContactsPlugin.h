#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/PhoneContact.h"

namespace pontil {

// A phone's address book ("pontil.contacts"), handed on to the application,
// which keeps it only for the messages phone. Holds no state; called on
// link threads, and `onContacts` is set once before the links start.
class ContactsPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const auto& types = *new PacketTypeSet{"pontil.contacts"};
        return types;
    }
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;
    // Contacts and the phone's device id.
    std::function<void(const std::vector<PhoneContact>&, const std::string&)> onContacts;
};

}  // namespace pontil
