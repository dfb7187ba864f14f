#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Pontil/platform/Ringer.h"
#include "Pontil/services/FindAlert.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/Plugin.h"

namespace pontil {

// Rings this computer when a paired phone looks for it
// ("kdeconnect.findmyphone.request"): a looping alert sound at full volume
// and an alert above the other windows until the user answers "Found it".
// A request while the alert is open is ignored; nothing goes back to the
// phone.
//
// Threads: `onPacket` runs on link threads and only hops to the main
// thread; `ring`, the alert and the sound live there. Set `main`, `ringer`
// and `alert` before the link starts.
class FindPlugin : public Plugin, public std::enable_shared_from_this<FindPlugin> {
  public:
    // The theme's sounds, tried in order.
    static const std::vector<std::string>& sounds();

    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    // None: a request is only logged.
    std::shared_ptr<MainQueue> main;
    // None: the alert opens silent.
    std::shared_ptr<Ringer> ringer;
    // None: a request is only logged.
    std::shared_ptr<FindAlert> alert;

    // Opens the alert for the phone of that name unless one is open. Main
    // thread; returns at once.
    void ring(const std::string& from);
    bool alertOpen() const { return alertOpen_; }

  private:
    void answered();
    // Guards the alert itself, not the sound, so a silent alert also holds
    // back a second request.
    bool alertOpen_ = false;
};

}  // namespace pontil
