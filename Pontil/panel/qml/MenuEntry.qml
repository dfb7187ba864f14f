import QtQuick
import Pontil.Ui

// One entry of a small context menu; hidden while it has no text.
PressStyle {
    id: control

    visible: control.text.length > 0
    implicitHeight: 24
    leftPadding: 8
    Accessible.role: Accessible.MenuItem
    Accessible.name: control.text

    contentItem: Text {
        verticalAlignment: Text.AlignVCenter
        text: control.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.primary
    }
}
