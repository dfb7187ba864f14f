import QtQuick
import Pontil.Ui

// One device of the picker: its picture, name and status line, and what
// its offer shows at the trailing edge. Clicking the row picks the device.
PressStyle {
    id: row

    property var entry
    signal picked
    signal stopped

    objectName: "row_" + (entry ? entry.id : "")
    padding: 10
    onClicked: row.picked()

    Accessible.name: row.entry ? row.entry.name : ""
    // The status line under the name: paired, asked, sending, sent.
    Accessible.description: row.entry ? row.entry.status : ""

    // Drawn as a card, but not made of one: a card takes the mouse's
    // presses, and the whole row is to take the click.
    background: GlassSurface {
        cornerRadius: 14
    }
    contentItem: Item {
        implicitHeight: 36

        Item {
            width: 36
            height: 36
            RadarRings {
                visible: row.entry.waiting
                size: 36
                anchors.centerIn: parent
                DeviceArt {
                    anchors.centerIn: parent
                    type: row.entry.type
                    baseWidth: 10
                }
            }
            DeviceArt {
                visible: !row.entry.waiting
                anchors.centerIn: parent
                type: row.entry.type
                baseWidth: 20
            }
        }
        Column {
            x: 48
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 48 - 42
            spacing: 1
            Text {
                objectName: "rowName"
                width: parent.width
                text: row.entry.name
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Text {
                objectName: "rowStatus"
                width: parent.width
                text: row.entry.status
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 11
                color: Theme.secondary
            }
        }
        Item {
            objectName: "trailing_" + row.entry.trailing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 28

            StopAskingButton {
                visible: row.entry.trailing === "stopAsking"
                anchors.centerIn: parent
                onClicked: row.stopped()
            }
            ProgressRing {
                visible: row.entry.trailing === "progress"
                anchors.centerIn: parent
                fraction: row.entry.progress
            }
            LucideIcon {
                visible: row.entry.trailing === "sent" || row.entry.trailing === "failed"
                anchors.centerIn: parent
                icon: row.entry.trailing === "sent" ? Lucide.CircleCheck : Lucide.CircleX
                size: 16
                weight: Font.DemiBold
                color: row.entry.trailing === "sent" ? Theme.ok : Theme.warn
            }
            Rectangle {
                visible: row.entry.trailing === "send" || row.entry.trailing === "radar"
                anchors.fill: parent
                radius: 8
                color: Theme.tint
                LucideIcon {
                    anchors.centerIn: parent
                    icon: row.entry.trailing === "send" ? Lucide.Send : Lucide.Radar
                    size: 14
                    weight: Font.DemiBold
                    color: Theme.accentStrong
                }
            }
        }
    }
}
