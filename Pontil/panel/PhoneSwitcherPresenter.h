#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Pontil/panel/PanelDevice.h"
#include "Pontil/panel/PhoneSwitcherStyle.h"

namespace pontil {

class PanelModel;

// How the panel switches between paired devices: the stored style, whether
// the carousel shows, its peek, and the windows' phone picker. Plain
// functions; the actions run on the main thread.
class PhoneSwitcherPresenter {
  public:
    static constexpr double kHeroWidth = 310;
    static constexpr double kCarouselWidth = 346;
    static constexpr double kSpacing = 8;
    static constexpr double kResponse = 0.42;
    static constexpr double kDampingFraction = 0.86;
    static constexpr const char* kPickerTooltip = "Choose the phone to show";

    // The stored "switcherStyle": only "row" gives the dropdown; a missing
    // key or anything else, "dropdown" included, the carousel.
    static PhoneSwitcherStyle storedStyle(const std::optional<std::string>& raw);

    // The carousel replaces the lone hero when its style is chosen and a next
    // device other than the focused one exists.
    static bool showsCarousel(PhoneSwitcherStyle style, const std::string& currentId,
                              const std::optional<PanelDevice>& next);
    static std::string peekLabel(const PanelDevice& next) { return "Show " + next.name; }
    // The peek: the model focuses the next device.
    static void showNext(PanelModel& model);

    // The picker offers the paired devices of every type, in the list's
    // order, and hides below two.
    static std::vector<PanelDevice> pickerDevices(const std::vector<PanelDevice>& devices);
    static bool pickerShown(const std::vector<PanelDevice>& devices) {
        return pickerDevices(devices).size() >= 2;
    }
    static std::string pickerTitle(const std::vector<PanelDevice>& devices,
                                   const std::optional<std::string>& primaryId);
    // A toggle: turned on it focuses its device; turned off it does nothing,
    // the focused device cannot be deselected.
    static void pickerToggled(PanelModel& model, const std::string& deviceId, bool on);
};

}  // namespace pontil
