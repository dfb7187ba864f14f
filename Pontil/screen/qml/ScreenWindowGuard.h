#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QEvent;
class QWindow;

namespace pontil {

// Keeps the presses off a device's screen window for the input guard's
// time after the window appears or changes shape: a click then was aimed
// at what was under the pointer before, even when the program reads it only
// later (busy drawing the window's first frames). A window that came up unasked also
// takes no keyboard focus until then, so a dropped click leaves the
// keyboard where it was. Main thread only.
class ScreenWindowGuard : public QObject {
    Q_OBJECT

  public:
    // The input guard's time (InputGuard::kInterval, whose header these
    // views, built without Qt's keywords, cannot take).
    static constexpr int kInterval = 800;

    ScreenWindowGuard();

    // Counts again from now, for `window`; `keepFocusOff`: it takes no
    // focus until the time is up (a window that came up unasked).
    void start(QWindow& window, bool keepFocusOff);
    // Whether the time is up.
    bool open() const;
    // Whether `event`, to the window, is a press (or the release of a
    // press) it drops.
    bool drops(const QEvent& event);

  private:
    void end();

    QPointer<QWindow> window_;
    // When the time is up, in ms of the monotonic clock; 0 before any
    // start.
    qint64 opensAt_ = 0;
    QTimer timer_;
    bool focusKeptOff_ = false;
    bool pressDropped_ = false;
};

}  // namespace pontil
