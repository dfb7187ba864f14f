import QtQuick
import QtQuick.Controls
import Pontil.Ui

// One square tile: the thumbnail (or the placeholder icon), a play mark on
// videos, the download or selection badge, the selection outline, a little
// brighter under the pointer; clicks, double clicks and the context menu go
// out as signals.
Item {
    id: root

    // The bridge's tile: {place, id, isVideo, selected, badge, placeholder,
    // tip, thumbnail}.
    property var tile: ({})
    property real side: 132
    // The keyboard's ring: the grid's arrows reached this tile.
    property bool ringed: false

    // A single click; `adding` with Ctrl or Shift held.
    signal clicked(bool adding)
    signal opened
    signal saved

    width: side
    height: side
    objectName: "tile" + (tile.place ?? "")
    Accessible.role: Accessible.ListItem
    // The name alone: a screen reader reads a name on one line.
    Accessible.name: tile.name ?? ""
    Accessible.description: tile.tip ?? ""
    Accessible.selectable: true
    Accessible.selected: tile.selected === true
    // The keys' tile is where a screen reader is, as the ring shows.
    Accessible.focused: root.ringed

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 6
        color: Theme.thumb
        clip: true

        LucideIcon {
            anchors.centerIn: parent
            visible: thumb.status !== Image.Ready
            icon: root.tile.placeholder ?? Lucide.Image
            size: 18
            color: Theme.secondary
        }
        Image {
            id: thumb
            anchors.fill: parent
            source: root.tile.thumbnail ?? ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: false
            cache: true
            visible: status === Image.Ready
        }
        Rectangle {
            anchors.fill: parent
            color: "white"
            opacity: hover.hovered ? 0.05 : 0
        }
    }

    Rectangle {
        objectName: "playMark"
        visible: root.tile.isVideo === true
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 6
        width: 20
        height: 20
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.45)
        LucideIcon {
            anchors.centerIn: parent
            icon: Lucide.Play
            size: 10
            weight: Font.Bold
            color: "white"
        }
    }

    Rectangle {
        objectName: "badge"
        visible: (root.tile.badge ?? -1) >= 0
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 6
        width: 20
        height: 20
        radius: 10
        color: Theme.accent
        border.color: Theme.onAccent
        border.width: 1.5
        LucideIcon {
            anchors.centerIn: parent
            icon: visible ? root.tile.badge : Lucide.Check
            size: 11
            weight: Font.Bold
            color: Theme.onAccent
        }
    }

    Rectangle {
        objectName: "outline"
        anchors.fill: parent
        radius: 6
        color: "transparent"
        border.color: Theme.accent
        border.width: root.tile.selected ? 3 : 0
    }

    FocusRing {
        shown: root.ringed
    }

    HoverHandler {
        id: hover
    }
    HoverTip {
        text: root.tile.tip ?? ""
        hovered: hover.hovered
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton // qmllint disable
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                menu.popup();
                return;
            }
            root.clicked((mouse.modifiers & (Qt.ControlModifier | Qt.ShiftModifier)) !== 0);
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                root.opened();
        }
    }

    Menu {
        id: menu
        MenuItem {
            text: "Open"
            onTriggered: root.opened()
        }
        MenuItem {
            text: "Save to Downloads"
            onTriggered: root.saved()
        }
    }
}
