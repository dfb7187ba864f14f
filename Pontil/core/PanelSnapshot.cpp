#include "Pontil/core/PanelSnapshot.h"

#include "Pontil/core/AppModel.h"

namespace pontil {

MenuPanelPlan::Input PanelSnapshot::of(const AppModel& model) {
    MenuPanelPlan::Input in;
    for (const auto& d : *model.devices) {
        MenuPanelPlan::Device device;
        device.id = d.id;
        device.name = d.name;
        device.type = d.type;
        device.pairState = d.pairState;
        device.hasLocation = d.location.has_value();
        device.hasMedia = d.media.has_value();
        device.features = d.features;
        device.takesNotifications = d.takesNotifications;
        in.devices.push_back(std::move(device));
    }
    in.primaryId = *model.primaryId;
    in.error = *model.error;
    in.fileNotices = *model.fileNotices;
    in.localNetworkBlocked = *model.localNetworkBlocked;
    for (const auto& ask : *model.pontDropAsks) in.pontDropAskIds.push_back(ask.offer.id);
    in.pontDropReceiving = *model.pontDropReceiving;
    in.hasRecent = !model.recent->empty();
    in.phoneNearby = *model.phoneNearby;
    in.hotspotStatus = *model.hotspotStatus;
    in.switcherStyle = *model.switcherStyle;
    if (auto next = model.nextPhone()) in.nextPhoneId = next->id;
    in.finding = *model.finding;
    in.canReadNotifications = *model.canReadNotifications;
    in.sharesNotifications = model.sharesNotifications();
    // Notifications go over the session bus here, with or without an
    // installed bundle, so the bundle notice never shows.
    in.notificationsAvailable = true;
    in.deviceName = model.identity().deviceName;
    return in;
}

}  // namespace pontil
