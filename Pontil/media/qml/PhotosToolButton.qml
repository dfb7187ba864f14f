import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A toolbar button of the photos window: a Lucide icon and its title on
// the card fill, with a tooltip; dimmed while disabled.
T.Button {
    id: control

    property int lucide: Lucide.Check
    property string tip

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 26
    leftPadding: 8
    rightPadding: 8
    opacity: enabled ? 1 : 0.4
    Accessible.name: control.text
    Accessible.description: control.tip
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
    contentItem: LucideLabel {
        text: control.text
        icon: control.lucide
        size: 14
    }

    HoverHandler {
        id: hover
    }
    HoverTip {
        text: control.tip
        hovered: hover.hovered
    }
}
