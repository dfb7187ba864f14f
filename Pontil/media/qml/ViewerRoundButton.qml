import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// The viewer's previous and next buttons: an icon in a 38-point circle.
T.Button {
    id: control

    property int lucide: Lucide.ChevronRight
    property string tip

    implicitWidth: 38
    implicitHeight: 38
    opacity: enabled ? 1 : 0.3
    Accessible.name: control.tip
    // Return presses a focused button as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    FocusRing {
        shown: control.visualFocus
        cornerRadius: 19
    }

    background: Rectangle {
        radius: 19
        color: Qt.rgba(0.2, 0.2, 0.2, control.pressed ? 0.9 : 0.7)
    }
    contentItem: Item {
        LucideIcon {
            anchors.centerIn: parent
            icon: control.lucide
            size: 16
            weight: Font.DemiBold
            color: "white"
        }
    }

    HoverHandler {
        id: hover
    }
    HoverTip {
        text: control.tip
        hovered: hover.hovered
    }
}
