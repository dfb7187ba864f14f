#pragma once

#include <QLoggingCategory>
#include <QtGlobal>

class QInputEvent;
class QWindow;

namespace pontil {

// Where the guards say that they open or close in a window ("open in
// <title>"), off unless asked for
// (QT_LOGGING_RULES="pontil.inputguard.debug=true"): for a test or a bug
// report to see from outside the program when a press would count.
Q_DECLARE_LOGGING_CATEGORY(inputGuardLog)

// The monotonic clock's time now, in ms.
qint64 monotonicNow();

// Whether the user made `event` (a press, a key) before `moment` (ms of the
// monotonic clock), going by the time the window system stamped on it rather
// than by when the program got to it: a click made while a guard was closed
// can wait in the queue while a loaded program renders, until after its
// timer opened the guard. An X server on this machine stamps its events in
// ms of the same clock, 32 bits wide; a stamp far from the clock's time now
// comes from some other clock (a remote server, a synthesized event) and
// says nothing.
bool madeBefore(const QInputEvent& event, qint64 moment);
// The same for a window system's stamp.
bool madeBefore(quint64 stamp, qint64 moment);

// From now on the program never reads a press the user made in `window`
// before `moment`, not even to give the window the keyboard: for a window
// that took no keyboard until then. On X only; a later call for the same
// window replaces the moment.
void dropPressesBefore(QWindow& window, qint64 moment);

}  // namespace pontil
