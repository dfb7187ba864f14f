import QtQuick
import Pontil.Ui
import Pontil.Panel

// The PontDrop control at the end of a nearby row: start an offer, withdraw
// a waiting one, the sending progress, or how the offer ended.
Item {
    id: root

    property PanelSections sections: null
    property string deviceId
    property string deviceName
    readonly property var look: root.sections === null || root.sections.revision < 0 ? ({}) : root.sections.pontDropButton(root.deviceId, root.deviceName)

    implicitWidth: 30
    implicitHeight: 28

    PressStyle {
        id: start
        objectName: "startButton"
        anchors.centerIn: parent
        visible: root.look.kind === "start"
        Accessible.role: Accessible.Button
        Accessible.name: root.look.tooltip
        Accessible.description: root.look.tooltip
        onClicked: root.sections.chooseFilesToPontDrop(root.deviceId)

        HoverHandler {
            id: startHover
        }
        HoverTip {
            text: root.look.tooltip ?? ""
            hovered: startHover.hovered
        }
        contentItem: Item {
            implicitWidth: 30
            implicitHeight: 28
            SurfaceShape {
                anchors.fill: parent
                cornerRadius: 8
                fill: Theme.tint
            }
            LucideIcon {
                anchors.centerIn: parent
                icon: Lucide.Radar
                size: 14
                weight: Font.DemiBold
                color: Theme.accentStrong
            }
        }
    }
    PressStyle {
        id: stop
        objectName: "stopButton"
        anchors.centerIn: parent
        visible: root.look.kind === "stop"
        Accessible.role: Accessible.Button
        Accessible.name: root.look.tooltip
        Accessible.description: root.look.tooltip
        onClicked: root.sections.cancelPontDrop(root.deviceId)

        HoverHandler {
            id: stopHover
        }
        HoverTip {
            text: root.look.tooltip ?? ""
            hovered: stopHover.hovered
        }
        contentItem: Rectangle {
            implicitWidth: 28
            implicitHeight: 28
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
    ProgressRing {
        objectName: "progressRing"
        anchors.centerIn: parent
        visible: root.look.kind === "progress"
        fraction: root.look.fraction
    }
    LucideIcon {
        objectName: "endIcon"
        anchors.centerIn: parent
        visible: root.look.kind === "sent" || root.look.kind === "ended"
        icon: root.look.icon
        size: 16
        weight: Font.DemiBold
        color: root.look.kind === "sent" ? Theme.ok : Theme.warn
    }
}
