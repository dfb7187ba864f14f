import QtQuick
import Pontil.Ui

// One quick-action tile: an icon square (tinted with the accent icon when
// `isOn`, else the thumb fill with a secondary icon), the title and, when
// given, a subtitle, on a card. An accent outline shows while the pointer
// is over it; it presses like PressStyle and emits `clicked`. The subtitle
// takes a second line where the desktop's font is too wide for one; a tile
// made taller than its content (to match the others) keeps the content
// in its middle.
Item {
    id: tile

    property int icon: Lucide.Circle
    property string title
    // Empty: the title shows alone.
    property string subtitle
    property bool isOn: true
    readonly property bool hovering: button.hovered

    signal clicked

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    PressStyle {
        id: button
        objectName: "tileButton"
        anchors.fill: parent
        onClicked: tile.clicked()
        Accessible.name: tile.subtitle.length > 0 ? tile.title + ", " + tile.subtitle : tile.title

        // The card look drawn directly: a Card (a pane) would take the
        // presses meant for the button.
        contentItem: Item {
            implicitWidth: children[1].implicitWidth + 20
            implicitHeight: children[1].implicitHeight + 20

            GlassSurface {
                anchors.fill: parent
                cornerRadius: 14
            }
            Row {
                x: 10
                y: Math.max(10, (parent.height - height) / 2)
                width: parent.width - 20
                spacing: 10

                Rectangle {
                    objectName: "iconSquare"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 34
                    height: 34
                    radius: 9
                    color: tile.isOn ? Theme.tint : Theme.thumb

                    LucideIcon {
                        objectName: "tileIcon"
                        anchors.centerIn: parent
                        icon: tile.icon
                        size: 14
                        weight: Font.DemiBold
                        color: tile.isOn ? Theme.accent : Theme.secondary
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 34 - parent.spacing
                    spacing: 1

                    Text {
                        objectName: "tileTitle"
                        width: parent.width
                        text: tile.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.primary
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "tileSubtitle"
                        width: parent.width
                        visible: tile.subtitle.length > 0
                        text: tile.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Theme.secondary
                        font.pixelSize: 11
                    }
                }
            }
        }

        SurfaceShape {
            objectName: "hoverOutline"
            anchors.fill: parent
            cornerRadius: 14
            inset: 0.5
            fill: "transparent"
            strokeWidth: 1
            strokeColor: Qt.alpha(Theme.accent, tile.hovering ? 0.45 : 0)
        }
    }
}
