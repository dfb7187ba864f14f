#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "PontilKit/base/Defaults.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/Relay.h"

namespace pontil {

// Relays a phone between computers. The computer holding a paired phone
// wraps the phone's notifications and call events as "pontil.relay" for
// every other paired computer; a computer without the phone shows them as
// "<phone> via <computer>", remembers that computer as the phone's route
// and sends its replies back along it; the relaying computer hands them to
// the phone. Only paired phones and tablets are relayed, only paired
// computers are listened to, and replies reach only a paired phone or
// tablet connected here: a TV or an unpaired device is neither source nor
// target. Switched by "relaysPhones" (on when absent).
//
// Packets arrive on link threads; `send` runs on the caller's thread.
// `lock` guards `routes` alone; neither it nor the registry's lock is held
// while sending or calling `onRelayed`.
class PhoneRelayPlugin : public Plugin {
  public:
    // No defaults: relaying is always on.
    explicit PhoneRelayPlugin(std::shared_ptr<DeviceRegistry> devices,
                              std::shared_ptr<Defaults> defaults = nullptr);

    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    // The "relaysPhones" setting, read anew each time.
    bool isEnabled() const;
    // Wraps a reply for the computer last heard relaying the phone and
    // sends it there; whether that computer's link took it.
    virtual bool send(const NetworkPacket& packet, const std::string& phoneId);
    // Forgets every route through `computerId` (it disconnected).
    void forgetRoutesThrough(const std::string& computerId);

    const std::shared_ptr<DeviceRegistry> devices;
    // Phone traffic another computer relayed here, with that computer's
    // name; on the link's thread.
    std::function<void(const Relay::Message&, const std::string&)> onRelayed;
    mutable std::mutex lock;
    // Phone id to the id of the computer it was last heard through.
    std::map<std::string, std::string> routes;

  private:
    void received(const Relay::Message& message, const std::shared_ptr<Device>& computer);

    const std::shared_ptr<Defaults> defaults_;
};

}  // namespace pontil
