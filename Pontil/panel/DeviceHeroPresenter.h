#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Pontil/panel/PanelDevice.h"
#include "Pontil/panel/PhoneSwitcherStyle.h"
#include "Pontil/ui/Lucide.h"

namespace pontil {

class PanelModel;

// What the device hero shows for the focused device: the drawing's width,
// the battery ring, the chips, the status icons and the name line, and what
// its two controls do. Plain functions; the actions run on the main thread.
class DeviceHeroPresenter {
  public:
    enum class Ring { none, unknown, charge };
    struct Chip {
        std::string text;
        std::string tooltip;
        Lucide::Value icon = Lucide::wifi;
    };
    struct StatusIcon {
        Lucide::Value icon;
        bool isOn = true;
        // The bell switches mirroring; the clipboard only shows.
        bool switches = false;
        std::string tooltip;
        std::string accessibilityLabel;
    };

    // Computers are drawn from a narrower base: their drawing is wider.
    static double artWidth(DeviceType type) { return type.isComputer() ? 30 : 40; }
    // A battery report draws its charge; a phone or tablet without one an
    // empty ring; a computer or TV without one no ring.
    static Ring ring(const PanelDevice& device);
    // Wi-Fi unless this computer reaches the device by wire, in its words
    // and its glyph alike.
    static Chip connectionChip(const PanelDevice& device) {
        if (device.medium == LinkMedium::wired)
            return {"Connected", "Connected over the local network", Lucide::network};
        return {"Connected", "Connected over Wi-Fi", Lucide::wifi};
    }
    // The signal chip's tooltip; no chip without a signal report.
    static std::optional<std::string> signalTooltip(const PanelDevice& device);
    // Notification mirroring first, then clipboard sync, by what the device's
    // features admit (no reported list admits both); empty: no row.
    static std::vector<StatusIcon> statusIcons(const PanelDevice& device,
                                               bool mirrorsNotifications);

    // The other paired devices the name line offers, in the list's order;
    // none, or the carousel style, makes the name plain text.
    static std::vector<PanelDevice> nameCandidates(const PanelDevice& device,
                                                   const std::vector<PanelDevice>& devices);
    static bool nameIsMenu(PhoneSwitcherStyle style, const PanelDevice& device,
                           const std::vector<PanelDevice>& devices);
    static constexpr const char* kNameMenuTooltip = "Switch to another device";

    // The bell: flips mirroring (the model stores it).
    static void toggleNotifications(PanelModel& model);
    // A name menu item: stores the choice, then republishes.
    static void choose(PanelModel& model, const std::string& deviceId);
};

}  // namespace pontil
