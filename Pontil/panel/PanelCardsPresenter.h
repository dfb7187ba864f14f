#pragma once

#include <optional>
#include <string>

namespace pontil {

class PanelModel;

// The texts and buttons of the panel's searching and hotspot cards, and what
// the hotspot card's button does. Plain functions; the actions run on the
// main thread.
class PanelCardsPresenter {
  public:
    struct Searching {
        std::string title;
        // Empty: no hint line.
        std::string hint;
    };
    struct Hotspot {
        std::string title;
        std::string detail;
        std::string button;
        // While a join runs the button cancels it, in the plain style;
        // otherwise it starts one, in the prominent style.
        bool cancels = false;
    };

    static Searching searching(bool hasNearby);
    static Hotspot hotspot(const std::optional<std::string>& status,
                           const std::optional<std::string>& hotspotName);
    static void hotspotPressed(PanelModel& model, bool cancels);

    // The radar's two rings start their endless 2-s expansion this far
    // apart.
    static constexpr double ringDelay(int ring) { return ring; }
    static constexpr double kRingPeriod = 2.0;
};

}  // namespace pontil
