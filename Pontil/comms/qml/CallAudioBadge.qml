import QtQuick
import Pontil.Ui

// "EXPERIMENTAL" in small bold warning letters on a faint warning capsule.
Rectangle {
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Qt.alpha(Theme.warn, 0.14)

    Text {
        id: label
        anchors.centerIn: parent
        text: "EXPERIMENTAL"
        color: Theme.warn
        font.pixelSize: 9
        font.weight: Font.Bold
        font.letterSpacing: 0.6
    }
}
