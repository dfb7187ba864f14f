import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// The small prominent button of the call-audio hints and row: its title in
// the on-accent colour on an accent rounded rectangle.
T.Button {
    id: control

    implicitWidth: implicitContentWidth + 20
    implicitHeight: 24
    opacity: control.down ? 0.8 : 1.0
    Accessible.role: Accessible.Button
    Accessible.name: control.text
    // Return presses a focused button as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    FocusRing {
        shown: control.visualFocus
        cornerRadius: 6
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: Theme.onAccent
        font.pixelSize: 12
        font.weight: Font.DemiBold
        Accessible.ignored: true
    }
    background: Rectangle {
        radius: 6
        color: Theme.accent
    }
}
