// The housekeeping tick: the identity broadcast, device ticks, PontDrop
// expiry and the nearby search while no paired phone is connected.
#include <algorithm>
#include <tuple>

#include "Pontil/core/AppModel.h"
#include "Pontil/ui/DesktopWords.h"
#include "PontilKit/link/Device.h"

namespace pontil {

void AppModel::scheduleTick(std::shared_ptr<LanLink> link) {
    // The tick holds the link strongly and the model weakly; each firing
    // arms the next, so it repeats for as long as the model exists.
    std::weak_ptr<AppModel> weak = weak_from_this();
    timer_ =
        env_.main->postAfter(env_.housekeepingInterval, [weak, link, broadcast = env_.broadcast] {
            auto result = broadcast(*link);
            auto self = weak.lock();
            if (!self) return;
            self->scheduleTick(link);
            self->env_.main->post([weak, result] {
                if (auto self = weak.lock()) {
                    self->noteBroadcast(result);
                    self->housekeeping();
                }
            });
        });
}

void AppModel::housekeeping() {
    for (const auto& device : c_.connected->all()) device->tick();
    tickPontDrop();
    searchNearbyIfLost();
}

void AppModel::noteBroadcast(LanLink::BroadcastResult result) {
    bool blocked = result == LanLink::BroadcastResult::blocked;
    if (blocked == *localNetworkBlocked) return;
    localNetworkBlocked = blocked;
    if (blocked) log_.error(DesktopWords::say(blockedMessage));
}

void AppModel::searchNearbyIfLost() {
    if (hasPairedPhone()) return;
    if (c_.trustStore->trustedIds().empty()) return;
    auto now = env_.uptime();
    if (lastNearbySearch_ && now - *lastNearbySearch_ <= env_.nearbySearchInterval) return;
    lastNearbySearch_ = now;
    c_.nearby->search(Nearby::Want::connect);
}

}  // namespace pontil
