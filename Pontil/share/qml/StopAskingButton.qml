import QtQuick
import Pontil.Ui

// The picker row's control that withdraws a waiting offer: an x on a
// circle, with its tooltip.
PressStyle {
    id: button

    width: 28
    height: 28
    Accessible.name: "Stop asking"
    Accessible.description: "Stop asking"

    HoverHandler {
        id: hover
    }
    HoverTip {
        text: "Stop asking"
        hovered: hover.hovered
    }
    contentItem: Rectangle {
        radius: 14
        color: Theme.thumb
        LucideIcon {
            anchors.centerIn: parent
            icon: Lucide.X
            size: 12
            weight: Font.DemiBold
            color: Theme.secondary
        }
    }
}
