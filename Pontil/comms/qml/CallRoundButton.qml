import QtQuick
import Pontil.Ui

// A round icon button of the call card: the icon at 16 points, semibold, in
// `foreground` on a 40-point circle of `color`, pressed the PressStyle way;
// `help` is its tooltip and accessible description.
PressStyle {
    id: root

    property int glyph
    property color color
    property color foreground
    property string help

    implicitWidth: 40
    implicitHeight: 40
    Accessible.role: Accessible.Button
    Accessible.name: root.help
    Accessible.description: root.help

    contentItem: Item {
        Rectangle {
            objectName: "callButtonCircle"
            anchors.fill: parent
            radius: width / 2
            color: root.color
        }
        LucideIcon {
            anchors.centerIn: parent
            icon: root.glyph
            size: 16
            weight: Font.DemiBold
            color: root.foreground
        }
    }

    HoverHandler {
        id: hover
    }
    HoverTip {
        text: root.help
        hovered: hover.hovered
    }
}
