import QtQuick
import Pontil.Ui
import Pontil.Panel

// The focused device's one-click actions in a two-column grid, 10 points
// apart; an odd count leaves the last right cell empty. Every tile is as
// tall as the tallest, so a subtitle on two lines leaves no tile standing
// out of the grid.
Grid {
    id: root

    required property PanelBridge bridge
    property string deviceId
    readonly property var tiles: bridge.revision >= 0 ? bridge.tiles(deviceId) : []
    // The tallest tile's own height.
    property real tileHeight: 0

    function measure() {
        let tallest = 0;
        for (let i = 0; i < repeater.count; ++i) {
            const tile = repeater.itemAt(i);
            if (tile)
                tallest = Math.max(tallest, tile.implicitHeight);
        }
        root.tileHeight = tallest;
    }

    columns: 2
    columnSpacing: 10
    rowSpacing: 10

    // The tiles act on the focused device, which can change under the
    // pointer (it left and another took its place), and a device's
    // features add or remove tiles and move the rest: no tile takes a click
    // or key for the guard time after either.
    InputGuard {
        objectName: "inputGuard"
        opensWithWindow: true
        label: "tiles"
        key: root.deviceId + " " + root.tiles.map(tile => tile.action).join(" ")
    }

    Repeater {
        id: repeater

        model: root.tiles
        onItemAdded: root.measure()
        onItemRemoved: root.measure()

        ActionTile {
            required property var modelData

            objectName: "tile_" + modelData.title
            width: (root.width - root.columnSpacing) / 2 // qmllint disable unqualified
            height: Math.max(implicitHeight, root.tileHeight) // qmllint disable unqualified
            onImplicitHeightChanged: root.measure() // qmllint disable unqualified
            icon: modelData.icon
            title: modelData.title
            subtitle: modelData.subtitle
            isOn: modelData.isOn
            onClicked: root.bridge.runTile(modelData.action, root.deviceId) // qmllint disable unqualified
        }
    }
}
