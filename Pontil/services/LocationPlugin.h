#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/PhoneLocation.h"

namespace pontil {

// The phones' last positions, per device id, kept for the life of the
// process. Never asks by itself: a position is asked for when the user
// rings the phone.
//
// Packets arrive on link threads, several devices at once; `lock` guards
// `locations` for the lookup and store alone, and `onChange` is called
// after it is released, on the link's thread.
class LocationPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    // After every report that parsed, kept or not.
    std::function<void()> onChange;
    mutable std::mutex lock;
    std::map<std::string, PhoneLocation> locations;
};

}  // namespace pontil
