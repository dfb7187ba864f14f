import QtQuick
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Comms

// Sharing this computer's notifications is on but they cannot be read:
// asks to allow it for the phone in focus, or to leave sharing off.
Item {
    id: root

    required property NotificationShareBridge bridge
    property var element: ({})
    readonly property var look: bridge.look(element.deviceId ?? "")

    objectName: "notificationShareCard"
    implicitWidth: 340
    implicitHeight: row.implicitHeight + 24

    GlassSurface {
        anchors.fill: parent
        cornerRadius: 14
    }
    Row {
        id: row
        x: 12
        y: 12
        width: root.width - 24
        spacing: 10

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: 34
            radius: 9
            color: Theme.tint

            LucideIcon {
                anchors.centerIn: parent
                icon: Lucide.BellRing
                size: 14
                weight: Font.DemiBold
                color: Theme.accent
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 34 - notNow.width - allow.width - 3 * row.spacing
            spacing: 1

            Text {
                objectName: "notificationShareTitle"
                width: parent.width
                text: root.look.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.primary
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "notificationShareDetail"
                width: parent.width
                text: root.look.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondary
                font.pixelSize: 11
            }
        }
        SmallButton {
            id: notNow
            objectName: "notificationShareNotNow"
            anchors.verticalCenter: parent.verticalCenter
            text: root.look.notNow
            onClicked: root.bridge.notNow()
        }
        T.Button {
            id: allow
            objectName: "notificationShareAllow"
            anchors.verticalCenter: parent.verticalCenter
            text: root.look.allow
            implicitWidth: implicitContentWidth + 24
            implicitHeight: 28
            Accessible.role: Accessible.Button
            Accessible.name: allow.text
            onClicked: root.bridge.allow()

            contentItem: Text {
                text: allow.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Theme.onAccent
                font.pixelSize: 12
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
            background: GlassSurface {
                cornerRadius: 8
                tint: Theme.accent
            }
        }
    }
}
