#include "Pontil/ui/qml/PulseClock.h"

#include <QTimerEvent>
#include <algorithm>

namespace pontil {

void PulseClock::setRunning(bool running) {
    if (running == timer_.isActive()) return;
    if (running) {
        elapsed_ = 0;
        timer_.start(kStep, Qt::CoarseTimer, this);
    } else {
        timer_.stop();
    }
    emit runningChanged();
}

void PulseClock::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) return QObject::timerEvent(event);
    elapsed_ += kStep;
    int delay = std::max(delay_, 0);
    if (elapsed_ < delay) return;
    int duration = std::max(duration_, 1);
    int into = (elapsed_ - delay) % duration;
    elapsed_ = delay + into;
    progress_ = qreal(into) / duration;
    emit progressChanged();
}

}  // namespace pontil
