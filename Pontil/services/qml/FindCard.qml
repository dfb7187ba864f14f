import QtQuick
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Services

// Where the phone being rung is: its name with a close button, a small map
// centred on its last position with a marker, and how precise and how old
// that position is, with a way to open it in the desktop's map program.
Item {
    id: root

    required property FindCardBridge bridge
    property var element: ({})
    readonly property var look: {
        root.bridge.revision
        return root.bridge.look(root.element.deviceId ?? "")
    }

    objectName: "findCard"
    implicitWidth: 340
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

        Item {
            width: parent.width
            height: Math.max(title.implicitHeight, close.height)

            Row {
                id: title
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - close.width - 8
                spacing: 5

                LucideIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: Lucide.MapPin
                    size: 13
                    color: Theme.accent
                }
                Text {
                    objectName: "findCardName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: title.width - 18
                    text: root.look.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.accent
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
            T.Button {
                id: close
                objectName: "findCardClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                Accessible.role: Accessible.Button
                Accessible.name: "Close"
                Accessible.description: "Hide the map"
                onClicked: root.bridge.close()

                contentItem: LucideIcon {
                    icon: Lucide.CircleX
                    size: 14
                    color: Theme.secondary
                }
                background: Item {}

                HoverHandler {
                    id: closeHover
                }
                HoverTip {
                    text: "Hide the map"
                    hovered: closeHover.hovered
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 160
            radius: 10
            clip: true
            color: Theme.card

            TileMap {
                id: map
                objectName: "findCardMap"
                anchors.fill: parent
                latitude: root.look.latitude
                longitude: root.look.longitude
                spanMetres: root.look.span
                tileAddress: root.bridge.tileAddress
                cacheFolder: root.bridge.tileCache
                ground: Theme.thumb
                lines: Theme.border
            }
            Item {
                objectName: "findCardPin"
                x: map.pinX - width / 2
                y: map.pinY - height / 2
                width: 34
                height: 34

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Qt.alpha(Theme.accent, 0.2)
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    radius: 7
                    color: Theme.accent
                    border.color: "white"
                    border.width: 2.5
                }
            }
        }
        Item {
            width: parent.width
            height: Math.max(detail.implicitHeight, maps.implicitHeight)

            Text {
                id: detail
                objectName: "findCardDetail"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - maps.width - 8
                text: root.look.detail
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.secondary
                font.pixelSize: 11
            }
            T.Button {
                id: maps
                objectName: "findCardOpenInMaps"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Open in Maps"
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                Accessible.role: Accessible.Button
                Accessible.name: maps.text
                onClicked: root.bridge.openInMaps(root.element.deviceId ?? "")

                contentItem: Text {
                    text: maps.text
                    textFormat: Text.PlainText
                    color: Theme.accent
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    Accessible.ignored: true
                }
                background: Item {}
            }
        }
    }
}
