#include "Pontil/ui/qml/SignalBarsState.h"

#include "Pontil/ui/SignalBars.h"

namespace pontil {

void SignalBarsState::setStrength(int strength) {
    if (strength == strength_) return;
    strength_ = strength;
    emit changed();
}

void SignalBarsState::setGeneration(const QString& generation) {
    if (generation == generation_) return;
    generation_ = generation;
    emit changed();
}

int SignalBarsState::litCount() const {
    return SignalBars::litCount(strength_);
}

QString SignalBarsState::label() const {
    return QString::fromStdString(SignalBars::label(strength_, generation_.toStdString()));
}

}  // namespace pontil
