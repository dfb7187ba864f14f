import QtQuick
import Pontil.Ui
import Pontil.Screen

// Keyboard and mouse sharing with one computer: which side of this
// computer it stands on, whether either one drives the other, and a
// banner when this session gives no access to the keyboard and mouse.
Item {
    id: root

    required property KeyboardMouseBridge bridge
    property var element: ({})

    readonly property string deviceId: element.deviceId ?? ""
    readonly property int revision: bridge.revision
    readonly property bool active: revision >= 0 && bridge.isActive(deviceId)
    readonly property string placement: revision >= 0 ? bridge.placement(deviceId) : "off"
    readonly property string deviceName: revision >= 0 ? bridge.name(deviceId) : ""

    objectName: "keyboardMouseCard"
    implicitWidth: 332
    implicitHeight: column.implicitHeight + 24

    GlassSurface {
        anchors.fill: parent
        cornerRadius: 14
    }
    Column {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 10

        Row {
            width: column.width
            spacing: 10

            Rectangle {
                objectName: "keyboardMouseTile"
                width: 34
                height: 34
                radius: 9
                color: root.active ? Theme.accent : Theme.tint

                Behavior on color {
                    ColorAnimation {
                        id: fill
                        duration: 200
                        Component.onCompleted: Motion.easeOut(fill)
                    }
                }
                LucideIcon {
                    anchors.centerIn: parent
                    icon: Lucide.MousePointer2
                    size: 14
                    weight: Font.DemiBold
                    color: root.active ? Theme.onAccent : Theme.accent
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: column.width - 34 - 10
                spacing: 1

                Text {
                    text: root.bridge.title
                    textFormat: Text.PlainText
                    color: Theme.primary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "keyboardMouseStatus"
                    width: parent.width
                    text: root.revision >= 0 ? root.bridge.status(root.deviceId) : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.secondary
                    font.pixelSize: 11

                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        // The segmented edge picker; its label is for assistive tools only.
        Rectangle {
            objectName: "edgePicker"
            width: column.width
            height: 22
            radius: 6
            color: Theme.track

            Accessible.role: Accessible.Grouping
            Accessible.name: root.deviceName + " is"

            Row {
                id: segments
                x: 2
                y: 2

                Repeater {
                    model: root.bridge.placements

                    SegmentButton {
                        required property var modelData
                        // Qt 6.4's qmllint does not follow ids into a
                        // delegate.
                        // qmllint disable unqualified
                        isSelected: root.placement === modelData.raw
                        onChoose: root.bridge.choose(root.deviceId, modelData.raw)
                        width: (column.width - 4) / 5
                        // qmllint enable unqualified

                        objectName: "placement-" + modelData.raw
                        title: modelData.label
                    }
                }
            }
        }
        Banner {
            objectName: "accessBanner"
            width: column.width
            visible: root.revision >= 0 && root.bridge.showsBanner(root.deviceId)
            icon: Lucide.Lock
            text: root.bridge.bannerText
            actionLabel: root.bridge.bannerAction
            onActionTriggered: root.bridge.retryAccess()
        }
    }
}
