import QtQuick
import Pontil.Ui
import Pontil.Widget

// One phone's charge as a ring that starts at the top: the track, the arc in
// the phone's colour, and in the middle the bolt while charging over the
// number and its percent sign.
Item {
    id: ring

    property var phone: null
    property real lineWidth: 9

    RingShape {
        anchors.fill: parent
        lineWidth: ring.lineWidth
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
    }
    RingShape {
        objectName: "arc"
        anchors.fill: parent
        lineWidth: ring.lineWidth
        roundCaps: true
        fraction: ring.phone ? ring.phone.fraction : 0
        color: ring.phone ? ring.phone.color : "transparent"
    }
    Column {
        anchors.centerIn: parent
        spacing: 0

        LucideIcon {
            objectName: "bolt"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: ring.phone !== null && ring.phone.charging
            icon: Lucide.Zap
            size: 11
            weight: Font.Bold
            color: WidgetColors.charging
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter

            Text {
                id: number
                objectName: "number"
                text: ring.phone ? ring.phone.number : ""
                color: Theme.primary
                font.family: WidgetColors.roundedFont
                font.pixelSize: 24
                font.weight: Font.Bold
            }
            Text {
                objectName: "percent"
                anchors.baseline: number.baseline
                text: ring.phone ? ring.phone.percent : ""
                color: Theme.primary
                font.family: WidgetColors.roundedFont
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
    }
}
