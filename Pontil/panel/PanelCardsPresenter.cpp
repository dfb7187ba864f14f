#include "Pontil/panel/PanelCardsPresenter.h"

#include "Pontil/panel/PanelModel.h"

namespace pontil {

PanelCardsPresenter::Searching PanelCardsPresenter::searching(bool hasNearby) {
    if (hasNearby) return {"Choose a device to pair", ""};
    return {"Looking for your devices",
            "Open Pontil on your phone or TV and make sure it's on the same Wi-Fi."};
}

PanelCardsPresenter::Hotspot PanelCardsPresenter::hotspot(
    const std::optional<std::string>& status, const std::optional<std::string>& hotspotName) {
    Hotspot card{"Your phone is nearby", "", "", false};
    if (status) {
        card.detail = *status;
        card.button = "Cancel";
        card.cancels = true;
        return card;
    }
    card.detail = hotspotName ? "It's not on this Wi-Fi. Turn on its hotspot to connect."
                              : "It's not on this Wi-Fi. Join its hotspot to connect.";
    card.button = hotspotName ? "Use " + *hotspotName : "Use your phone's hotspot";
    return card;
}

void PanelCardsPresenter::hotspotPressed(PanelModel& model, bool cancels) {
    if (cancels)
        model.cancelPhoneHotspot();
    else
        model.joinPhoneHotspot();
}

}  // namespace pontil
