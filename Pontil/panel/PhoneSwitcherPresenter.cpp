#include "Pontil/panel/PhoneSwitcherPresenter.h"

#include "Pontil/panel/PanelModel.h"

namespace pontil {

PhoneSwitcherStyle PhoneSwitcherPresenter::storedStyle(const std::optional<std::string>& raw) {
    return raw && *raw == "row" ? PhoneSwitcherStyle::dropdown : PhoneSwitcherStyle::carousel;
}

bool PhoneSwitcherPresenter::showsCarousel(PhoneSwitcherStyle style, const std::string& currentId,
                                           const std::optional<PanelDevice>& next) {
    return style == PhoneSwitcherStyle::carousel && next && next->id != currentId;
}

void PhoneSwitcherPresenter::showNext(PanelModel& model) {
    model.showNextPhone();
}

std::vector<PanelDevice> PhoneSwitcherPresenter::pickerDevices(
    const std::vector<PanelDevice>& devices) {
    std::vector<PanelDevice> offered;
    for (const PanelDevice& d : devices)
        if (d.pairState == PairState::paired) offered.push_back(d);
    return offered;
}

std::string PhoneSwitcherPresenter::pickerTitle(const std::vector<PanelDevice>& devices,
                                                const std::optional<std::string>& primaryId) {
    for (const PanelDevice& d : pickerDevices(devices))
        if (primaryId && d.id == *primaryId) return d.name;
    return "Phone";
}

void PhoneSwitcherPresenter::pickerToggled(PanelModel& model, const std::string& deviceId,
                                           bool on) {
    if (!on) return;
    model.storeSelectedPhone(deviceId);
    model.publish();
}

}  // namespace pontil
