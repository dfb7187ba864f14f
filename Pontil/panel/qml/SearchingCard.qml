import QtQuick
import Pontil.Ui
import Pontil.Panel

// Shown while no device is focused: a radar pulsing around a phone, and a
// title that says whether devices are around.
Item {
    id: root

    required property PanelBridge bridge
    property bool hasNearby: false
    // Turns true once, when the card is first shown: the rings start.
    property bool pulse: false
    readonly property var texts: bridge.searching(hasNearby)

    implicitWidth: 340
    implicitHeight: column.implicitHeight + 56

    Component.onCompleted: pulse = true

    GlassSurface {
        anchors.fill: parent
        cornerRadius: 14
    }
    Column {
        id: column
        x: 18
        y: 28
        width: root.width - 36
        spacing: 14

        Item {
            objectName: "radar"
            width: parent.width
            height: 96

            Repeater {
                model: 2

                Rectangle {
                    id: ringItem
                    required property int index
                    // Each ring starts its expansion this long after the first.
                    readonly property int delay: index * 1000

                    objectName: "ring" + index
                    anchors.centerIn: parent
                    width: 64
                    height: 64
                    radius: 32
                    color: "transparent"
                    border.width: 1.5
                    border.color: Qt.alpha(Theme.accent, 0.35)

                    RingPulse {
                        objectName: "ringAnimation"
                        pulsing: root.pulse // qmllint disable unqualified
                        to: 1.9
                        duration: 2000
                        delay: ringItem.delay
                    }
                }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 64
                height: 64
                radius: 32
                color: Theme.tint
            }
            PhoneArt {
                anchors.centerIn: parent
                bodyWidth: 22
                screen: Theme.accent
            }
        }
        Column {
            width: parent.width
            spacing: 5

            Text {
                objectName: "searchTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.texts.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.primary
                font.pixelSize: 16
                font.bold: true
            }
            Text {
                objectName: "searchHint"
                width: parent.width
                visible: text.length > 0
                horizontalAlignment: Text.AlignHCenter
                text: root.texts.hint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondary
                font.pixelSize: 12
            }
        }
    }
}
