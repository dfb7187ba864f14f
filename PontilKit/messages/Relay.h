#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/PacketType.h"

namespace pontil {

// "pontil.relay": a phone's packet forwarded between computers, wrapped with
// the phone's id and name.
namespace Relay {

// What a computer forwards from its phone to its other computers.
const PacketTypeSet& fromPhone();
// What those computers may send back to the phone through the relay.
const PacketTypeSet& toPhone();

struct Message {
    std::string phoneId;
    std::string phoneName;
    NetworkPacket packet;

    friend bool operator==(const Message&, const Message&) = default;
};

// Wraps any packet (the caller decides what to forward); only its type and
// body travel, never its id or payload.
NetworkPacket wrap(const NetworkPacket& packet, std::string_view phoneId,
                   std::string_view phoneName);

// Unwraps a relay whose inner type belongs to either set. The direction is
// not checked here: the receiver must check it, and the sender, itself.
std::optional<Message> message(const NetworkPacket& packet);

}  // namespace Relay

}  // namespace pontil
