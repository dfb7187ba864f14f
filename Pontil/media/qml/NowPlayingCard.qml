import QtQuick
import Pontil.Ui
import Pontil.Media

// What plays on a device: its artwork, title and subtitle, previous, play
// or pause and next, and a track that moves once a second and seeks when
// clicked. The panel sets `element` (the plan's, with the device's id);
// the remote window sets `deviceId` itself.
Item {
    id: root

    required property NowPlayingBridge bridge
    property var element: ({})
    property string deviceId: element?.deviceId ?? ""
    readonly property var card: bridge && bridge.revision >= 0 ? bridge.card(deviceId) : ({})

    implicitWidth: 332
    implicitHeight: card.present ? stack.implicitHeight + 24 : 0
    visible: card.present === true

    // The timeline runs while the card is seen.
    readonly property bool shown: visible && Window.visibility !== Window.Hidden // qmllint disable unqualified
    onShownChanged: if (bridge) bridge.ticking = shown
    Component.onCompleted: bridge.ticking = shown

    GlassSurface {
        anchors.fill: parent
        cornerRadius: 14
    }
    Column {
        id: stack
        x: 12
        y: 12
        width: root.width - 24
        spacing: 10

        Row {
            width: parent.width
            spacing: 12

            // The album art filling a 44-point square, or the music icon
            // on the tint while there is none that loads.
            Rectangle {
                id: artwork
                width: 44
                height: 44
                radius: 9
                color: Theme.tint
                clip: true

                LucideIcon {
                    anchors.centerIn: parent
                    visible: art.status !== Image.Ready
                    icon: Lucide.Music
                    size: 18
                    color: Theme.accent
                }
                Image {
                    id: art
                    objectName: "artwork"
                    anchors.fill: parent
                    source: root.card.artwork ?? ""
                    fillMode: Image.PreserveAspectCrop
                    cache: false
                    asynchronous: false
                }
            }
            // Read out as well as shown: what plays is the card's point.
            Column {
                width: parent.width - 44 - buttons.width - 2 * parent.spacing
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    objectName: "nowPlayingTitle"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width
                    text: root.card.title ?? ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.primary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "nowPlayingSubtitle"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width
                    text: root.card.subtitle ?? ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.secondary
                    font.pixelSize: 11
                }
            }
            Row {
                id: buttons
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Repeater {
                    model: root.card.buttons ?? []
                    delegate: ControlButton {
                        required property var modelData
                        required property int index
                        objectName: "mediaButton" + index
                        glyph: modelData.icon
                        size: modelData.size
                        enabled: modelData.enabled
                        Accessible.name: modelData.name
                        // In the panel the keyboard reaches them.
                        focusPolicy: Qt.StrongFocus // qmllint disable
                        onClicked: root.bridge.press(root.deviceId, index) // qmllint disable unqualified
                    }
                }
            }
        }
        ProgressTrack {
            objectName: "nowPlayingTrack"
            width: parent.width
            visible: root.card.showsTrack === true
            height: visible ? implicitHeight : 0
            fraction: root.card.fraction ?? 0
            canSeek: root.card.canSeek === true
            onSeek: fraction => root.bridge.seek(root.deviceId, fraction)
        }
    }
}
