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
    // Whether `event` is the key that gives the device the hand from the
    // keyboard, as a click once seen does (Return or Enter, which the
    // window names while it holds the hand back): pressed afresh while
    // `held`, once the time is up, or that press's repeats and release. The
    // caller gives the hand and the device gets none of them.
    bool givesHand(const QEvent& event, bool held);

  private:
    void end();

    QPointer<QWindow> window_;
    // When the time is up, in ms of the monotonic clock; 0 before any
    // start.
    qint64 opensAt_ = 0;
    QTimer timer_;
    bool focusKeptOff_ = false;
    bool pressDropped_ = false;
    // The key that gave the hand, while it is down.
    int handKey_ = 0;
};

}  // namespace pontil
