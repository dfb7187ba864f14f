import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A bordered push button at the small control size, such as a settings
// row's "Open" or "Unpair": the title on the card fill with a hairline
// border, darkened while pressed.
T.Button {
    id: control

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 22
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0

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

    FocusRing {
        shown: control.visualFocus
    }

    background: GlassSurface {
        cornerRadius: 6
        tint: control.pressed ? Theme.thumb : undefined
    }
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.enabled ? Theme.primary : Theme.secondary
        font.pixelSize: 11
        Accessible.ignored: true
    }
}
