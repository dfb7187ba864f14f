import QtQuick
import Pontil.Ui
import Pontil.Comms

// The panel's call-audio row: a tile (green at ready), "Call audio" with
// its badge over the stage's subtitle, and the switch once set up or "Set
// up" before. A click anywhere on it opens the call-audio window.
Item {
    id: root

    required property CallAudioBridge bridge
    property var element: ({})

    objectName: "callAudioRow"
    implicitWidth: 340
    implicitHeight: row.implicitHeight + 20

    GlassSurface {
        anchors.fill: parent
        cornerRadius: 14
    }
    MouseArea {
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: "Call audio"
        onClicked: root.bridge.open()
    }
    Row {
        id: row
        x: 10
        y: 10
        width: root.width - 20
        spacing: 10

        Rectangle {
            objectName: "callAudioTile"
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: 34
            radius: 9
            color: root.bridge.rowIsReady ? Theme.okTint : Theme.tint

            LucideIcon {
                anchors.centerIn: parent
                icon: root.bridge.rowIcon
                size: 14
                weight: Font.DemiBold
                color: root.bridge.rowIsReady ? Theme.ok : Theme.accent
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 34 - control.width - 2 * row.spacing
            spacing: 1

            Row {
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Call audio"
                    color: Theme.primary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                CallAudioBadge {
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Text {
                objectName: "callAudioSubtitle"
                width: parent.width
                text: root.bridge.rowSubtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.secondary
                font.pixelSize: 11
            }
        }
        Item {
            id: control
            anchors.verticalCenter: parent.verticalCenter
            width: root.bridge.rowHasSwitch ? toggle.width : setUp.width
            height: Math.max(toggle.height, setUp.height)

            SettingsSwitch {
                id: toggle
                objectName: "callAudioSwitch"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.bridge.rowHasSwitch
                isOn: root.bridge.isEnabled
                Accessible.name: "Use this computer for calls"
                onSwitched: on => root.bridge.setEnabled(on)
            }
            CallAudioButton {
                id: setUp
                objectName: "callAudioSetUp"
                anchors.verticalCenter: parent.verticalCenter
                visible: !root.bridge.rowHasSwitch
                text: "Set up"
                onClicked: root.bridge.open()
            }
        }
    }
}
