#include "PontilWidget/BatteryStyle.h"

#include <algorithm>

namespace pontil {

namespace {
const char* const kUnknown = "\u2013";
}

std::string BatteryStyle::status(const Phone& phone) {
    if (!phone.isConnected) return "Not connected";
    if (phone.isCharging) return "Charging";
    if (phone.isLow) return "Battery low";
    return "Connected";
}

BatteryStyle::Tint BatteryStyle::color(const Phone& phone) {
    if (phone.isCharging) return Tint::charging;
    if (phone.isLow) return Tint::low;
    return Tint::gold;
}

double BatteryStyle::fraction(const Phone& phone) {
    if (!phone.charge || *phone.charge <= 0) return 0;
    return double(std::min<int64_t>(*phone.charge, 100)) / 100;
}

std::string BatteryStyle::ringNumber(const Phone& phone) {
    return phone.charge ? std::to_string(*phone.charge) : kUnknown;
}

std::string BatteryStyle::ringPercent(const Phone& phone) {
    return phone.charge ? "%" : "";
}

std::string BatteryStyle::chargeText(const Phone& phone) {
    return phone.charge ? std::to_string(*phone.charge) + "%" : kUnknown;
}

BatteryStyle::TextTint BatteryStyle::chargeTextTint(const Phone& phone) {
    if (!phone.isLow) return TextTint::primary;
    return phone.isCharging ? TextTint::charging : TextTint::low;
}

Lucide BatteryStyle::rowIcon(const Phone& phone) {
    return phone.isTablet ? Lucide::tablet : Lucide::smartphone;
}

}  // namespace pontil
