#include "Pontil/ui/BatteryRing.h"

namespace pontil {

double BatteryRing::fraction(std::optional<int64_t> charge) {
    if (!charge || *charge <= 0) return 0;
    if (*charge > 100) return 1;
    return double(*charge) / 100;
}

BatteryRing::Level BatteryRing::level(std::optional<int64_t> charge, bool isCharging) {
    return charge && *charge <= kWarnAtOrBelow && !isCharging ? Level::warn : Level::ok;
}

std::string BatteryRing::text(std::optional<int64_t> charge) {
    return charge ? std::to_string(*charge) + "%" : std::string("\u2013");
}

std::string BatteryRing::label(std::optional<int64_t> charge, bool isCharging) {
    if (!charge) return "Battery unknown";
    std::string label = "Battery " + std::to_string(*charge) + " percent";
    if (isCharging) label += ", charging";
    return label;
}

}  // namespace pontil
