import QtQuick
import Pontil.Ui
import Pontil.Widget

// One drawing of the battery widget on the flat card surface: no phone
// yet, the first phone large (small family), or a ring and up to three rows
// (medium family). `phones` holds what the program worked out for each
// phone; a click anywhere asks Pontil to open or close its panel, a press
// and drag moves the window.
Rectangle {
    id: root

    // "noPhone", "small" or "medium".
    property string view: "noPhone"
    property var phones: []

    signal activated
    // A drag began: the window manager now moves the window.
    signal moveStarted

    color: Theme.card
    border.color: Theme.border
    border.width: 1

    NoPhone {
        objectName: "noPhone"
        anchors.fill: parent
        anchors.margins: 14
        visible: root.view === "noPhone"
    }
    SmallBattery {
        objectName: "small"
        anchors.fill: parent
        anchors.margins: 14
        visible: root.view === "small"
        phone: root.view === "small" ? root.phones[0] : null
    }
    MediumBattery {
        objectName: "medium"
        anchors.fill: parent
        anchors.margins: 14
        visible: root.view === "medium"
        phones: root.view === "medium" ? root.phones : []
    }
    // The move starts only once the pointer has travelled a drag's
    // distance: a move begun on the press alone would, until the window
    // manager starts it, take the next click anywhere on the screen as its
    // end, and a click would no longer reach Pontil.
    MouseArea {
        id: pointer

        property real pressX
        property real pressY
        property bool moving: false

        anchors.fill: parent
        onPressed: mouse => {
            pointer.pressX = mouse.x
            pointer.pressY = mouse.y
            pointer.moving = false
        }
        onPositionChanged: mouse => {
            if (pointer.pressed && !pointer.moving && root.Window.window
                    && Math.hypot(mouse.x - pointer.pressX, mouse.y - pointer.pressY) >= Qt.styleHints.startDragDistance) {
                pointer.moving = true
                root.moveStarted()
                root.Window.window.startSystemMove()
            }
        }
        onClicked: {
            if (!pointer.moving)
                root.activated()
        }
    }
}
