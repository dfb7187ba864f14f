import QtQuick
import Pontil.Ui

// The keyboard's focus ring: a 2 point accent outline just outside its
// parent control, shown while `shown` (the control's `visualFocus`, so a
// click does not light it but Tab does). Every focusable control draws
// this one.
Rectangle {
    id: ring

    property bool shown: false
    property real cornerRadius: 6

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    z: 100
    visible: ring.shown
    radius: ring.cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    Accessible.ignored: true
}
