#pragma once

#include <string>

#include "Pontil/services/WidgetSnapshot.h"
#include "Pontil/ui/Lucide.h"
#include "Pontil/ui/Rgba.h"

namespace pontil {

// The battery widget's shared look: what one phone's status line, colours,
// fill and charge texts are. Pure functions of the phone; any thread.
struct BatteryStyle {
    using Phone = WidgetSnapshot::Phone;

    // The colour of the ring and the bar: charging wins over low, and being
    // out of reach changes neither.
    enum class Tint { charging, low, gold };
    // The row's charge text: green only when low and charging, red when low
    // and not charging, else the primary foreground.
    enum class TextTint { primary, charging, low };

    static constexpr Rgba chargingGreen{79, 212, 153};
    static constexpr Rgba lowRed{255, 92, 84};

    // "Not connected", "Charging", "Battery low" or "Connected", tested in
    // that order.
    static std::string status(const Phone& phone);
    static Tint color(const Phone& phone);
    // 0 for an unknown charge or one not above 0, else the charge capped at
    // 100, over 100.
    static double fraction(const Phone& phone);

    // The ring's centre: the number ("82", or "–" when unknown) and the "%"
    // run after it (empty when unknown).
    static std::string ringNumber(const Phone& phone);
    static std::string ringPercent(const Phone& phone);
    // The row's text: "82%", or "–" when unknown.
    static std::string chargeText(const Phone& phone);
    static TextTint chargeTextTint(const Phone& phone);

    // The row's device icon: a tablet's or a phone's.
    static Lucide rowIcon(const Phone& phone);
    // Out of reach, the small layout and the ring fade to 0.6, a row to 0.55.
    static double faded(const Phone& phone) { return phone.isConnected ? 1 : 0.6; }
    static double rowFaded(const Phone& phone) { return phone.isConnected ? 1 : 0.55; }
};

}  // namespace pontil
