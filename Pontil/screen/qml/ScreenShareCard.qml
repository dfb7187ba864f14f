import QtQuick
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Screen

// Screen sharing with one computer: while it watches this screen the card
// says so and offers "Stop"; otherwise "View" opens that computer's screen.
Item {
    id: root

    required property ScreenShareBridge bridge
    property var element: ({})

    readonly property string deviceId: element.deviceId ?? ""
    readonly property int revision: bridge.revision
    readonly property bool watching: revision >= 0 && bridge.isWatching(deviceId)

    objectName: "screenShareCard"
    implicitWidth: 332
    implicitHeight: Math.max(34, texts.implicitHeight) + 24

    GlassSurface {
        anchors.fill: parent
        cornerRadius: 14
    }
    Row {
        x: 12
        y: 12
        width: root.width - 24
        height: root.height - 24
        spacing: 10

        Rectangle {
            objectName: "screenShareTile"
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: 34
            radius: 9
            color: root.watching ? Theme.accent : Theme.tint

            Behavior on color {
                ColorAnimation {
                    id: fill
                    duration: 200
                    Component.onCompleted: Motion.easeOut(fill)
                }
            }
            LucideIcon {
                anchors.centerIn: parent
                icon: Lucide.ScreenShare
                size: 14
                weight: Font.DemiBold
                color: root.watching ? Theme.onAccent : Theme.accent
            }
        }
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 34 - button.width - 20
            spacing: 1

            Text {
                text: "Screen"
                textFormat: Text.PlainText
                color: Theme.primary
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "screenShareLine"
                width: parent.width
                text: root.revision >= 0 ? root.bridge.line(root.deviceId) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondary
                font.pixelSize: 11

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        T.Button {
            id: button
            objectName: "screenShareButton"
            anchors.verticalCenter: parent.verticalCenter
            text: root.revision >= 0 ? root.bridge.button(root.deviceId) : ""
            implicitWidth: implicitContentWidth + 16
            implicitHeight: 22
            onClicked: root.bridge.press(root.deviceId)

            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: root.bridge.press(root.deviceId)

            contentItem: Text {
                text: button.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: root.watching ? Theme.primary : Theme.onAccent
                font.pixelSize: 11
                font.weight: Font.Medium
            }
            background: GlassSurface {
                cornerRadius: 6
                tint: root.watching ? undefined : Theme.accent
            }
        }
    }
}
