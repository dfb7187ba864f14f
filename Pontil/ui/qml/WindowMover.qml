import QtQuick

// Fills a window's background: a drag on it moves the window, a click only
// gives the window the focus. A move begun on the press, with the button
// already up by the time the window manager starts it, would take the next
// click anywhere on the screen as the end of the move; so the move starts
// once the pointer has gone the desktop's drag distance with the button
// held.
MouseArea {
    id: mover

    property real pressX
    property real pressY

    onPressed: mouse => {
        mover.pressX = mouse.x
        mover.pressY = mouse.y
    }
    onPositionChanged: mouse => {
        if (mover.pressed && mover.Window.window
                && Math.hypot(mouse.x - mover.pressX, mouse.y - mover.pressY) >= Qt.styleHints.startDragDistance)
            mover.Window.window.startSystemMove()
    }
}
