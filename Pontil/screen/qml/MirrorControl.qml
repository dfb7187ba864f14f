import QtQuick
import Pontil.Ui
import Pontil.Screen

// One button of the mirror window's bar: a Lucide icon in a 34 x 28 area
// that is clickable as a whole, with a tooltip, which is also the name a
// screen reader reads; while it is unavailable the reader is told so.
Item {
    id: control

    property int icon
    property string tip
    // Unavailable, the button is dimmed and a click or key on it does
    // nothing, yet Tab still reaches it: a disabled item would drop out of
    // Tab's round and leave the keyboard no way to the bar.
    property bool available: true

    // The window's bridge, asked before a screen reader's press acts: that
    // press comes past the window's guard, and acts only where a click
    // would, giving the phone the hand as that click does.
    property MirrorBridge mirror: null

    signal activated

    function press() {
        if (control.available)
            control.activated();
    }

    implicitWidth: 34
    implicitHeight: 28

    Accessible.role: Accessible.Button
    Accessible.name: control.tip
    // Qt 6.4 reports no Qt Quick item as disabled, and a disabled one
    // could not keep Tab's stop: the words say it.
    Accessible.description: control.available ? control.tip : "Unavailable until the phone's screen shows"
    Accessible.onPressAction: {
        if (!control.mirror || control.mirror.reach())
            control.press();
    }
    // Tab reaches it (Ctrl+Tab from the live picture); Space and Return
    // press it. A click leaves the keyboard with the picture.
    activeFocusOnTab: true
    Keys.onSpacePressed: control.press()
    Keys.onReturnPressed: control.press()
    Keys.onEnterPressed: control.press()

    FocusRing {
        shown: control.activeFocus
    }

    LucideIcon {
        anchors.centerIn: parent
        icon: control.icon
        size: 14
        weight: Font.DemiBold
        color: Qt.rgba(1, 1, 1, 0.85)
        opacity: control.available ? 1 : 0.4
    }
    MouseArea {
        anchors.fill: parent
        onClicked: control.press()
    }
    HoverHandler {
        id: hover
        enabled: control.available
    }
    HoverTip {
        hovered: hover.hovered
        text: control.tip
    }
}
