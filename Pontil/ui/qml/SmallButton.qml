import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// The compact text button of rows and cards: the title on a Theme.tint
// rounded rectangle, 28 points high. The label shrinks a little while
// pressed. `clicked` is the action.
T.Button {
    id: control

    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: 28
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0

    Accessible.name: control.text

    background: SurfaceShape {
        cornerRadius: 8
        fill: Theme.tint
        strokeWidth: 0
    }
    contentItem: Text {
        id: label
        text: control.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.accentStrong
        scale: control.pressed ? 0.96 : 1
        Accessible.ignored: true
    }
}
