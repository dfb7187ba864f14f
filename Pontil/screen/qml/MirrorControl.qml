import QtQuick
import Pontil.Ui

// One button of the mirror window's bar: a Lucide icon in a 34 x 28 area
// that is clickable as a whole, with a tooltip, which is also the name a
// screen reader reads.
Item {
    id: control

    property int icon
    property string tip

    signal activated

    implicitWidth: 34
    implicitHeight: 28
    opacity: enabled ? 1 : 0.4

    Accessible.role: Accessible.Button
    Accessible.name: control.tip
    Accessible.description: control.tip
    Accessible.onPressAction: control.activated()
    // Tab reaches it (Ctrl+Tab from the picture); Space and Return press it.
    // A click leaves the keyboard with the picture.
    activeFocusOnTab: true
    Keys.onSpacePressed: control.activated()
    Keys.onReturnPressed: control.activated()
    Keys.onEnterPressed: control.activated()

    FocusRing {
        shown: control.activeFocus
    }

    LucideIcon {
        anchors.centerIn: parent
        icon: control.icon
        size: 14
        weight: Font.DemiBold
        color: Qt.rgba(1, 1, 1, 0.85)
    }
    MouseArea {
        anchors.fill: parent
        onClicked: control.activated()
    }
    HoverHandler {
        id: hover
    }
    HoverTip {
        hovered: hover.hovered
        text: control.tip
    }
}
