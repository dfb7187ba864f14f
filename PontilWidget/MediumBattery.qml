import QtQuick
import Pontil.Ui
import Pontil.Widget

// The medium family: the first phone's ring beside the title and a row for
// each phone of the list (the first phone shows twice).
Item {
    id: medium

    property var phones: []

    WidgetRing {
        id: ring
        objectName: "ring"
        anchors.verticalCenter: parent.verticalCenter
        width: 92
        height: 92
        lineWidth: 10
        visible: medium.phones.length > 0
        phone: medium.phones.length > 0 ? medium.phones[0] : null
        opacity: ring.phone ? ring.phone.faded : 1
    }
    Column {
        x: ring.width + 16
        width: parent.width - x
        spacing: 10

        Row {
            spacing: 6

            PontilMark {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                fill: Theme.gold
            }
            Text {
                objectName: "title"
                anchors.verticalCenter: parent.verticalCenter
                text: "Pontil"
                color: Theme.secondary
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
        Repeater {
            model: medium.phones

            BatteryRow {
                required property var modelData
                objectName: "row"
                width: parent.width
                phone: modelData
            }
        }
    }
}
