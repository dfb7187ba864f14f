import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A full-width pill button, 38 points tall: the accent fill with the
// on-accent text when `prominent`, else the card fill with a faint outline
// and the primary text. Pressed, it dims to 0.8. Give it the width to fill;
// the whole rectangle takes clicks. Prompts and pickers answer with these.
T.Button {
    id: control

    property bool prominent: false

    implicitWidth: Math.max(implicitContentWidth + leftPadding + rightPadding, 80)
    implicitHeight: 38
    leftPadding: 12
    rightPadding: 12
    opacity: control.down ? 0.8 : 1.0
    font.pixelSize: 13
    font.weight: Font.DemiBold
    Accessible.name: control.text
    // A screen reader's press acts as a click does: not while a guard over
    // the button holds clicks off.
    Accessible.onPressAction: {
        if (control.enabled && control.InputGuard.admits())
            control.clicked();
    }
    // Return presses a focused button as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.prominent ? Theme.onAccent : Theme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    FocusRing {
        shown: control.visualFocus
        cornerRadius: 10
    }

    background: SurfaceShape {
        objectName: "pillSurface"
        cornerRadius: 10
        fill: control.prominent ? Theme.accent : Theme.card
        strokeColor: control.prominent ? "transparent" : Qt.alpha(Theme.primary, 0.14)
        strokeWidth: 1
        inset: 0.5
    }
}
