import QtQuick
import Pontil.Ui

// The line over a device's screen while the window holds the hand back (it
// came up by the device's doing): which key or click gives the device the
// hand, so a user without a mouse knows the way, and a screen reader reads
// it. Anchor it at the top of the picture.
Rectangle {
    id: root

    // What the hand goes to: "the phone", "the computer".
    property string device

    objectName: "handHint"
    width: label.implicitWidth + 24
    height: 26
    radius: 13
    color: Qt.rgba(0, 0, 0, 0.7)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    Text {
        id: label
        anchors.centerIn: parent
        text: "Press Return or click to control " + root.device
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 12
        Accessible.ignored: true
    }
}
