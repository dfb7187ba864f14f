#pragma once

#include <QtQml/qqmlregistration.h>

#include <QBasicTimer>
#include <QObject>

namespace pontil {

// Where a view steps an endless motion itself, at its own pace rather than
// the screen's: while `running`, `progress` goes from 0 towards 1 over
// `duration` ms and starts again, the first round `delay` ms after the
// start, in steps of `kStep` ms. Time is counted in steps, so a late step
// or a change of the wall clock never makes the motion jump. Main thread
// only.
class PulseClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(int delay MEMBER delay_ NOTIFY timingChanged)
    Q_PROPERTY(int duration MEMBER duration_ NOTIFY timingChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)

  public:
    // About 15 steps a second.
    static constexpr int kStep = 66;

    using QObject::QObject;

    bool running() const { return timer_.isActive(); }
    void setRunning(bool running);
    qreal progress() const { return progress_; }

  signals:
    void runningChanged();
    void timingChanged();
    void progressChanged();

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    QBasicTimer timer_;
    int delay_ = 0;
    int duration_ = 1000;
    // Time since the start, within the delay and the current round.
    int elapsed_ = 0;
    qreal progress_ = 0;
};

}  // namespace pontil
