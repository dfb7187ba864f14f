import QtQuick
import Pontil.Ui
import Pontil.Comms

// The phone, the waves and the computer in a tinted rounded frame.
Item {
    id: root

    required property CallAudioBridge bridge
    property bool isLive: false

    implicitWidth: row.implicitWidth + 52
    implicitHeight: row.implicitHeight + 36

    Rectangle {
        anchors.fill: parent
        radius: 26
        border.width: 1
        border.color: Theme.border
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: Theme.tint
            }
            GradientStop {
                position: 1
                color: Qt.alpha(Theme.tint, Theme.tint.a * 0.4)
            }
        }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 18

        Item {
            width: 64
            height: 64
            LucideIcon {
                anchors.centerIn: parent
                icon: Lucide.Smartphone
                size: 34
                color: Theme.accent
            }
        }
        CallAudioWaves {
            objectName: "callAudioWaves"
            anchors.verticalCenter: parent.verticalCenter
            width: 96
            height: 34
            bridge: root.bridge
            isLive: root.isLive
        }
        Item {
            width: 64
            height: 64
            LucideIcon {
                anchors.centerIn: parent
                icon: Lucide.Laptop
                size: 40
                color: Theme.accent
            }
        }
    }
}
