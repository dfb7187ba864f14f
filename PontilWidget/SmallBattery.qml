import QtQuick
import Pontil.Ui
import Pontil.Widget

// The small family: the first phone's name, its ring and its status.
Item {
    id: small

    property var phone: null

    opacity: small.phone ? small.phone.faded : 1

    Row {
        id: header
        width: parent.width
        spacing: 6

        PontilMark {
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            fill: Theme.gold
        }
        Text {
            objectName: "name"
            anchors.verticalCenter: parent.verticalCenter
            width: header.width - 18
            text: small.phone ? small.phone.name : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.primary
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
    WidgetRing {
        objectName: "ring"
        width: 76
        height: 76
        anchors.horizontalCenter: parent.horizontalCenter
        y: header.height + (status.y - header.height - height) / 2
        lineWidth: 9
        phone: small.phone
    }
    Text {
        id: status
        objectName: "status"
        anchors.bottom: parent.bottom
        width: parent.width
        text: small.phone ? small.phone.status : ""
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.secondary
        font.pixelSize: 11
        font.weight: Font.Medium
    }
}
