import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Media

// The "Photos" window's content: the chosen phone's photos by month in a
// grid of square tiles under pinned month headers, the toolbar (phone,
// thumbnail size, View, Refresh, Download) and, while a photo is open, the
// viewer over everything. Every decision is the bridge's.
FocusScope {
    id: root

    // The application model (ModelAdapter), from the window scene.
    property QtObject model
    // The thumbnail size, afresh for every window.
    property real size: 132
    readonly property PhotosBridge bridge: photos

    implicitWidth: 860
    implicitHeight: 640
    focus: true

    PhotosBridge {
        id: photos
        model: root.model
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space && event.modifiers === Qt.NoModifier && photos.canView) {
            photos.view();
            event.accepted = true;
        }
    }
    // The window is kept and shown again: each time it comes on screen an
    // empty store asks the phone, not only when the content was made.
    readonly property bool onScreen: root.visible && root.Window.visibility !== Window.Hidden
    onOnScreenChanged: {
        if (onScreen)
            photos.shown();
    }

    GlassBackdrop {
        anchors.fill: parent
    }

    Row {
        id: toolbar

        objectName: "toolbar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        height: 28
        spacing: 8
        // Under the viewer nothing of the grid is reached, by keys or by a
        // screen reader.
        visible: !photos.viewing

        PhonePicker {
            anchors.verticalCenter: parent.verticalCenter
            offered: photos.pickerDevices
            title: photos.pickerTitle
            onToggled: (id, on) => photos.pickerToggled(id, on)
        }
        Text {
            objectName: "subtitle"
            anchors.verticalCenter: parent.verticalCenter
            width: toolbar.width - tools.width - 8 - (toolbar.children[0].visible ? toolbar.children[0].width + 8 : 0)
            text: photos.subtitle
            color: Theme.secondary
            font.pixelSize: 12
            elide: Text.ElideRight
        }
        Row {
            id: tools
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Slider {
                id: sizeSlider
                objectName: "sizeSlider"
                anchors.verticalCenter: parent.verticalCenter
                width: 110
                from: 88
                to: 220
                value: root.size
                onMoved: root.size = value
                Accessible.name: "Thumbnail size"

                HoverHandler {
                    id: sliderHover
                }
                HoverTip {
                    text: "Thumbnail size"
                    hovered: sliderHover.hovered
                }
            }
            PhotosToolButton {
                objectName: "viewButton"
                text: "View"
                lucide: Lucide.Eye
                tip: "View the selected photo (Space)"
                enabled: photos.canView
                onClicked: photos.view()
            }
            PhotosToolButton {
                objectName: "refreshButton"
                text: "Refresh"
                lucide: Lucide.RotateCw
                tip: "Load the newest photos"
                enabled: photos.canRefresh
                onClicked: photos.refresh()
            }
            PhotosToolButton {
                objectName: "downloadButton"
                text: "Download"
                lucide: Lucide.Download
                tip: "Save the selected photos to Downloads"
                enabled: photos.canDownload
                onClicked: photos.downloadSelection()
            }
        }
    }

    // The photos take the window's keys first and are one stop of Tab: the
    // arrows move the selection from tile to tile with a ring on the
    // reached one, Return or Enter view it (Space does too, as everywhere
    // in the window). The ring shows for Tab's focus or once an arrow has
    // moved, not for a click.
    T.Control {
        id: content

        // The tile the keys move from: the last one clicked or reached.
        property int cursor: -1
        property bool arrowed: false
        readonly property bool ringShown: content.activeFocus && (content.visualFocus || content.arrowed)
        // The tile of the photo the viewer shows; the keys go on from the
        // last one once it closes.
        property int viewedPlace: -1
        readonly property int viewing: photos.viewed.place ?? -1 // qmllint disable
        onViewingChanged: if (viewing >= 0)
            viewedPlace = viewing

        // Back from the viewer: the keys start at the photo it showed last,
        // which it left selected, scrolled into view.
        function takeBackKeys() {
            const spot = photos.spot(content.viewedPlace);
            if (spot.place !== undefined) { // qmllint disable
                content.cursor = spot.place;
                grid.positionViewAtIndex(spot.row, ListView.Contain);
            }
            content.forceActiveFocus();
        }

        objectName: "photoGrid"
        focus: true
        // Under the viewer, like the toolbar: no stop of Tab.
        visible: !photos.viewing
        // No stop without photos; kept while it has the focus, which Qt
        // cannot take from it.
        focusPolicy: photos.hasPhotos || content.activeFocus ? Qt.TabFocus : Qt.NoFocus // qmllint disable
        // Read by this name where the keys are (Qt 6.4 reads a control as
        // its own kind whatever role it is given); the tiles inside are a
        // list, the ringed one focused.
        Accessible.name: "Photos"
        Keys.onPressed: event => {
            if (event.modifiers !== Qt.NoModifier && event.modifiers !== Qt.KeypadModifier)
                return;
            const moves = {
                [Qt.Key_Left]: [-1, 0],
                [Qt.Key_Right]: [1, 0],
                [Qt.Key_Up]: [0, -1],
                [Qt.Key_Down]: [0, 1]
            };
            const by = moves[event.key];
            if (by) {
                event.accepted = true;
                const reached = photos.arrow(content.cursor, by[0], by[1]);
                if (reached.place === undefined)
                    return;
                content.cursor = reached.place;
                content.arrowed = true;
                grid.positionViewAtIndex(reached.row, ListView.Contain);
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = true;
                photos.view();
            }
        }

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: toolbar.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 8

        Column {
            objectName: "emptyState"
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 10
            visible: !photos.hasPhotos

            LucideIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: photos.emptyIcon
                size: 34
                weight: Font.Light
                color: Theme.accent
            }
            Text {
                objectName: "emptyText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: photos.emptyText
                color: Theme.secondary
                font.pixelSize: 13
            }
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: photos.loading
                running: visible
                implicitWidth: 20
                implicitHeight: 20
            }
        }

        ListView {
            id: grid

            objectName: "grid"
            readonly property var fit: photos.columns(width - 24, root.size)

            Accessible.role: Accessible.List

            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            visible: photos.hasPhotos && !photos.viewing
            clip: true
            spacing: 4
            bottomMargin: 12
            model: photos.rows
            boundsBehavior: Flickable.StopAtBounds
            // Tiles are made as they come into view, not ahead of it: a
            // tile's making is what asks for the next page.
            cacheBuffer: 0
            ScrollBar.vertical: ScrollBar {}

            section.property: "section"
            section.criteria: ViewSection.FullString
            section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
            section.delegate: MonthHeader {
                required property string section
                // Qt 6.4's qmllint does not follow ids into a delegate.
                // qmllint disable unqualified
                width: grid.width
                title: photos.monthTitle(Number(section))
                count: photos.monthCount(Number(section))
                // qmllint enable unqualified
            }

            delegate: Item {
                id: rowItem

                required property var tiles

                // qmllint disable unqualified
                width: grid.width
                height: grid.fit.width
                // qmllint enable unqualified

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 4

                    // By count, so a new selection or badge updates the
                    // tiles in place: new tiles would stand unplaced until
                    // the next frame and catch a double click's second press.
                    Repeater {
                        model: rowItem.tiles.length
                        delegate: PhotoTile {
                            id: tileItem
                            required property int index
                            // qmllint disable unqualified
                            tile: rowItem.tiles[index] ?? ({})
                            side: grid.fit.width
                            ringed: content.ringShown && content.cursor === tileItem.tile.place
                            onClicked: adding => {
                                content.cursor = tileItem.tile.place;
                                content.arrowed = false;
                                content.forceActiveFocus();
                                photos.click(tileItem.tile.place, adding);
                            }
                            onOpened: photos.open(tileItem.tile.place)
                            onSaved: photos.save(tileItem.tile.place)
                            Component.onCompleted: photos.tileShown(tileItem.tile.place)
                            // qmllint enable unqualified
                        }
                    }
                }
            }

            footer: Item {
                // qmllint disable unqualified
                width: grid.width
                height: photos.loading ? 44 : 0
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: photos.loading
                    // qmllint enable unqualified
                    running: visible
                    implicitWidth: 20
                    implicitHeight: 20
                }
            }
        }
        // Tabbed into before any tile was reached: the ring goes round
        // the grid until an arrow picks a tile.
        FocusRing {
            anchors.fill: grid
            anchors.margins: 1
            shown: content.ringShown && content.cursor < 0
        }
    }

    PhotoViewer {
        objectName: "viewer"
        anchors.fill: parent
        bridge: photos
        // Keys go back to the grid once the viewer closes; fading out it
        // takes neither keys nor clicks.
        onShownChanged: if (!shown) Qt.callLater(() => content.takeBackKeys()) // qmllint disable
        enabled: photos.viewing
        opacity: photos.viewing ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation {
                objectName: "viewerFade"
                duration: 180
                Component.onCompleted: Motion.easeOut(this)
            }
        }
    }
}
