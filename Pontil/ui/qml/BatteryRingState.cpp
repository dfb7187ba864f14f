#include "Pontil/ui/qml/BatteryRingState.h"

#include <cmath>

#include "Pontil/ui/BatteryRing.h"

namespace pontil {

void BatteryRingState::setCharge(const QVariant& charge) {
    if (charge == charge_) return;
    charge_ = charge;
    emit changed();
}

void BatteryRingState::setIsCharging(bool charging) {
    if (charging == isCharging_) return;
    isCharging_ = charging;
    emit changed();
}

std::optional<int64_t> BatteryRingState::known() const {
    // Undefined, null and anything that is not a number all mean unknown.
    if (!charge_.isValid() || charge_.isNull()) return std::nullopt;
    bool ok = false;
    const double value = charge_.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return int64_t(std::llround(value));
}

qreal BatteryRingState::fraction() const {
    return BatteryRing::fraction(known());
}

QString BatteryRingState::level() const {
    return BatteryRing::level(known(), isCharging_) == BatteryRing::Level::warn
               ? QStringLiteral("warn")
               : QStringLiteral("ok");
}

QString BatteryRingState::text() const {
    return QString::fromStdString(BatteryRing::text(known()));
}

QString BatteryRingState::label() const {
    return QString::fromStdString(BatteryRing::label(known(), isCharging_));
}

}  // namespace pontil
