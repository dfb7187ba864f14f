import QtQuick
import Pontil.Ui

// The compact text button of rows and cards: the title on a Theme.tint
// rounded rectangle, 28 points high, pressed the PressStyle way. `clicked`
// is the action.
PressStyle {
    id: control

    Accessible.role: Accessible.Button
    Accessible.name: control.text

    contentItem: Item {
        implicitWidth: label.implicitWidth + 24
        implicitHeight: 28

        SurfaceShape {
            anchors.fill: parent
            cornerRadius: 8
            fill: Theme.tint
            strokeWidth: 0
        }
        Text {
            id: label
            anchors.centerIn: parent
            text: control.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.accentStrong
            Accessible.ignored: true
        }
    }
}
