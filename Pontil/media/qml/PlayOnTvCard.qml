import QtQuick
import Pontil.Ui
import Pontil.Media

// Playing a local photo, video or song on a TV: the start tile that opens
// the chooser, the TV picker for the chosen file, or what plays on a TV
// with its controls and progress; no room at all when there is nothing to
// show. Every face comes from the bridge, every control calls one of its
// operations.
Item {
    id: root

    required property PlayOnTvBridge bridge
    readonly property var card: bridge && bridge.revision >= 0 ? bridge.card() : ({})
    readonly property string face: card.face ?? "none"

    implicitWidth: 332
    implicitHeight: face === "none" ? 0 : (faces.item?.implicitHeight ?? 0)
    visible: face !== "none"

    Loader {
        id: faces
        width: root.width
        sourceComponent: root.face === "start" ? startTile
                         : root.face === "picker" ? picker
                         : root.face === "playing" ? playing : null
    }

    // qmllint disable unqualified
    Component {
        id: startTile
        PressStyle {
            objectName: "playOnTvStart"
            width: root.width
            implicitHeight: 56
            Accessible.name: root.card.title ?? ""
            onClicked: root.bridge.choose()

            background: GlassSurface {
                cornerRadius: 14
            }
            contentItem: Item {
                Row {
                    x: 10
                    y: 10
                    spacing: 12
                    TvChip {
                        icon: Lucide.Cast
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 1
                        Text {
                            text: root.card.title ?? ""
                            textFormat: Text.PlainText
                            color: Theme.primary
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "playOnTvSubtitle"
                            width: root.width - 20 - 36 - 12
                            text: root.card.subtitle ?? ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: root.card.warns === true ? Theme.warn : Theme.secondary
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }
    }

    Component {
        id: picker
        Item {
            implicitHeight: pickerColumn.implicitHeight + 20
            GlassSurface {
                anchors.fill: parent
                cornerRadius: 14
            }
            Column {
                id: pickerColumn
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 8

                Row {
                    width: parent.width
                    spacing: 12
                    TvChip {
                        icon: root.card.icon ?? Lucide.Film
                    }
                    Column {
                        width: parent.width - 36 - 12 - accessory.width - closeButton.width - 24
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 1
                        Text {
                            objectName: "pickerName"
                            width: parent.width
                            text: root.card.name ?? ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.primary
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "pickerStatus"
                            text: root.card.status ?? ""
                            textFormat: Text.PlainText
                            color: Theme.secondary
                            font.pixelSize: 11
                        }
                    }
                    Item {
                        id: accessory
                        width: root.card.accessory === "spinner" ? spinner.width
                               : root.card.accessory === "searchAgain" ? searchAgain.width : 0
                        height: 30
                        anchors.verticalCenter: parent.verticalCenter
                        MediaSpinner {
                            id: spinner
                            objectName: "pickerSpinner"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: root.card.accessory === "spinner"
                        }
                        SmallButton {
                            id: searchAgain
                            objectName: "searchAgain"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: root.card.accessory === "searchAgain"
                            text: "Search again"
                            onClicked: root.bridge.search()
                        }
                    }
                    ControlButton {
                        id: closeButton
                        objectName: "pickerClose"
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: Lucide.X
                        size: 13
                        Accessible.name: "Cancel"
                        onClicked: root.bridge.cancelPick()
                    }
                }
                // A TV that answers the search comes in among the rows by
                // its name and moves those below it: no row takes a click
                // or key for the guard time after a row came, went or moved,
                // so the chosen file goes only to the TV the user aimed at.
                Column {
                    objectName: "tvRows"
                    width: parent.width
                    spacing: 8
                    visible: (root.card.rows ?? []).length > 0

                    InputGuard {
                        objectName: "inputGuard"
                        opensWithWindow: true
                        label: "TVs"
                        key: (root.card.rows ?? []).map(row => row.id).join("\n")
                    }
                    Repeater {
                        model: root.card.rows ?? []
                        delegate: PressStyle {
                            id: tvRow
                            required property var modelData
                            objectName: "tvRow_" + modelData.id
                            width: pickerColumn.width
                            implicitHeight: 32
                            Accessible.name: modelData.name
                            onClicked: root.bridge.play(modelData.id)

                            background: Rectangle {
                                radius: 8
                                color: Theme.thumb
                            }
                            contentItem: Item {
                                Row {
                                    x: 10
                                    width: parent.width - 20
                                    height: parent.height
                                    spacing: 10
                                    LucideIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        icon: Lucide.Cast
                                        size: 13
                                        color: Theme.accent
                                    }
                                    Text {
                                        width: parent.width - 13 - 11 - 20
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: tvRow.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        color: Theme.primary
                                        font.pixelSize: 12
                                        font.weight: Font.Medium
                                    }
                                    LucideIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        icon: Lucide.Play
                                        size: 11
                                        color: Theme.secondary
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: playing
        Item {
            implicitHeight: playingColumn.implicitHeight + 24
            GlassSurface {
                anchors.fill: parent
                cornerRadius: 14
            }
            Column {
                id: playingColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 10

                Row {
                    width: parent.width
                    spacing: 12
                    TvChip {
                        icon: root.card.icon ?? Lucide.Film
                    }
                    Column {
                        width: parent.width - 36 - 12 - controls.width - 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 1
                        Text {
                            objectName: "playingName"
                            width: parent.width
                            text: root.card.name ?? ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.primary
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "playingOn"
                            width: parent.width
                            text: root.card.on ?? ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.secondary
                            font.pixelSize: 11
                        }
                    }
                    Row {
                        id: controls
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Item {
                            width: 30
                            height: 30
                            visible: root.card.control === "spinner"
                            MediaSpinner {
                                objectName: "playingSpinner"
                                anchors.centerIn: parent
                            }
                        }
                        ControlButton {
                            objectName: "playingPlayPause"
                            visible: root.card.control === "playPause"
                            glyph: root.card.playPauseIcon ?? Lucide.Pause
                            size: 17
                            Accessible.name: root.card.playPauseIcon === Lucide.Play ? "Play" : "Pause"
                            onClicked: root.bridge.togglePause()
                        }
                        ControlButton {
                            objectName: "playingStop"
                            glyph: Lucide.X
                            size: 13
                            Accessible.name: "Stop playing"
                            onClicked: root.bridge.stop()
                        }
                    }
                }
                ProgressTrack {
                    objectName: "playingTrack"
                    width: parent.width
                    visible: root.card.showsTrack === true
                    height: visible ? implicitHeight : 0
                    fraction: root.card.fraction ?? 0
                    canSeek: true
                    onSeek: fraction => root.bridge.seek(fraction)
                }
            }
        }
    }
    // qmllint enable unqualified
}
