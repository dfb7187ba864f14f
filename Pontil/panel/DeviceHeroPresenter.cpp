#include "Pontil/panel/DeviceHeroPresenter.h"

#include "Pontil/panel/PanelModel.h"
#include "Pontil/ui/SignalBars.h"

namespace pontil {

DeviceHeroPresenter::Ring DeviceHeroPresenter::ring(const PanelDevice& device) {
    if (device.battery) return Ring::charge;
    return device.type.isPhone() ? Ring::unknown : Ring::none;
}

std::optional<std::string> DeviceHeroPresenter::signalTooltip(const PanelDevice& device) {
    if (!device.signal) return std::nullopt;
    return SignalBars::label(device.signal->strength, device.signal->generation());
}

std::vector<DeviceHeroPresenter::StatusIcon> DeviceHeroPresenter::statusIcons(
    const PanelDevice& device, bool mirrorsNotifications) {
    std::vector<StatusIcon> icons;
    if (device.features.contains(PhoneFeature::notifications)) {
        const bool on = mirrorsNotifications;
        icons.push_back({on ? Lucide::bell : Lucide::bellOff, on, true,
                         on ? "Pause notifications" : "Turn on notifications",
                         on ? "Notifications on" : "Notifications paused"});
    }
    if (device.features.contains(PhoneFeature::clipboard))
        icons.push_back({Lucide::clipboard, true, false, "Clipboard synced", "Clipboard synced"});
    return icons;
}

std::vector<PanelDevice> DeviceHeroPresenter::nameCandidates(
    const PanelDevice& device, const std::vector<PanelDevice>& devices) {
    std::vector<PanelDevice> candidates;
    for (const PanelDevice& d : devices)
        if (d.pairState == PairState::paired && d.id != device.id) candidates.push_back(d);
    return candidates;
}

bool DeviceHeroPresenter::nameIsMenu(PhoneSwitcherStyle style, const PanelDevice& device,
                                     const std::vector<PanelDevice>& devices) {
    return style == PhoneSwitcherStyle::dropdown && !nameCandidates(device, devices).empty();
}

void DeviceHeroPresenter::toggleNotifications(PanelModel& model) {
    model.setMirrorsNotifications(!model.mirrorsNotifications());
}

void DeviceHeroPresenter::choose(PanelModel& model, const std::string& deviceId) {
    model.storeSelectedPhone(deviceId);
    model.publish();
}

}  // namespace pontil
