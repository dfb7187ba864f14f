import QtQuick
import Pontil.Ui
import Pontil.Widget

// One phone of the medium family: its icon, name, bolt while charging and
// charge over a bar in its colour.
Column {
    id: row

    property var phone: null

    spacing: 4
    opacity: row.phone ? row.phone.rowFaded : 1

    Item {
        width: row.width
        height: name.implicitHeight

        LucideIcon {
            id: icon
            objectName: "icon"
            anchors.verticalCenter: parent.verticalCenter
            icon: row.phone ? row.phone.icon : Lucide.Smartphone
            size: 10
            weight: Font.DemiBold
            color: Theme.secondary
        }
        Text {
            id: name
            objectName: "name"
            anchors.left: icon.right
            anchors.leftMargin: 5
            anchors.right: end.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: row.phone ? row.phone.name : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.primary
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        Row {
            id: end
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5

            LucideIcon {
                objectName: "bolt"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.phone !== null && row.phone.charging
                icon: Lucide.Zap
                size: 9
                weight: Font.Bold
                color: WidgetColors.charging
            }
            Text {
                objectName: "charge"
                anchors.verticalCenter: parent.verticalCenter
                text: row.phone ? row.phone.chargeText : ""
                color: row.phone && row.phone.textTint === "charging" ? WidgetColors.charging
                     : row.phone && row.phone.textTint === "low" ? WidgetColors.low
                     : Theme.primary
                font.family: WidgetColors.roundedFont
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
    }
    Item {
        width: row.width
        height: 5

        Rectangle {
            anchors.fill: parent
            radius: 2.5
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
        }
        Rectangle {
            objectName: "bar"
            width: parent.width * (row.phone ? row.phone.fraction : 0)
            height: parent.height
            radius: 2.5
            visible: width > 0
            color: row.phone ? row.phone.color : "transparent"
        }
    }
}
