import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A button of the viewer's top bar: an icon, and a title when it has one,
// on a faint white rounded rectangle, stronger while pressed.
T.Button {
    id: control

    property int lucide: Lucide.X
    property string tip

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    opacity: enabled ? 1 : 0.4
    Accessible.name: control.text.length > 0 ? control.text : control.tip
    Accessible.description: control.tip
    // Return presses a focused button as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    FocusRing {
        shown: control.visualFocus
        cornerRadius: 8
    }

    background: Rectangle {
        radius: 8
        color: "white"
        opacity: control.pressed ? 0.2 : 0.1
    }
    contentItem: LucideLabel {
        text: control.text
        icon: control.lucide
        size: control.text.length > 0 ? 12 : 13
        color: "white"
        font.pixelSize: 12
        font.weight: Font.Medium
    }

    HoverHandler {
        id: hover
    }
    HoverTip {
        text: control.tip
        hovered: hover.hovered
    }
}
