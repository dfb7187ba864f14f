import QtQuick
import Pontil.Ui

// No phone in the list: the mark and a word on pairing one.
Item {
    Column {
        anchors.centerIn: parent
        spacing: 8

        PontilMark {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 28
            height: 28
            fill: Theme.gold
        }
        Text {
            objectName: "title"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No phone yet"
            color: Theme.primary
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "hint"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Pair one in Pontil"
            color: Theme.secondary
            font.pixelSize: 11
        }
    }
}
