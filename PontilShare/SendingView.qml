import QtQuick
import Pontil.Ui

// The send-to command's sheet while it hands the share to Pontil: the mark
// over "Sending with Pontil".
Rectangle {
    width: 260
    height: 120
    color: Theme.panel

    Column {
        anchors.centerIn: parent
        spacing: 10

        PontilMark {
            objectName: "mark"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 34
            height: 34
            fill: PontilMark.gradient
        }
        Text {
            objectName: "label"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Sending with Pontil"
            color: Theme.primary
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
}
