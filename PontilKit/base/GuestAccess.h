#pragma once

#include <string_view>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// Decides which packets may pass to and from a peer that is not paired. A
// device asks only after its feature gates let the packet through, never with
// its own lock held, and asks about each packet exactly once: an answer of
// true may change the implementation's state (an admitted item is used up).
// Called from link threads and from senders' threads alike, so an
// implementation guards its own state. A device holds it as a shared_ptr;
// none means no guest traffic at all.
class GuestAccess {
  public:
    virtual ~GuestAccess() = default;

    // A received packet from the unpaired peer `deviceId`; true lets it reach
    // the device's delegate.
    virtual bool admitsIncoming(std::string_view deviceId, const NetworkPacket& packet) = 0;
    // A packet about to be sent to the unpaired peer `deviceId`; true lets it go.
    virtual bool admitsOutgoing(std::string_view deviceId, const NetworkPacket& packet) = 0;
};

}  // namespace pontil
