import QtQuick
import Pontil.Ui

// The compact text button of rows and cards: the title on a Theme.tint
// rounded rectangle, 28 points high, pressed the PressStyle way. `clicked`
// is the action.
PressStyle {
    id: control

    leftPadding: 12
    rightPadding: 12
    implicitHeight: 28
    Accessible.role: Accessible.Button
    Accessible.name: control.text

    background: SurfaceShape {
        cornerRadius: 8
        fill: Theme.tint
        strokeWidth: 0
    }
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.accentStrong
        Accessible.ignored: true
    }
}
