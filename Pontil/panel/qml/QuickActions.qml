import QtQuick
import Pontil.Ui
import Pontil.Panel

// The focused device's one-click actions in a two-column grid, 10 points
// apart; an odd count leaves the last right cell empty. The two tiles of a
// row are as tall as the taller one.
Grid {
    id: root

    required property PanelBridge bridge
    property string deviceId
    readonly property var tiles: bridge.revision >= 0 ? bridge.tiles(deviceId) : []

    columns: 2
    columnSpacing: 10
    rowSpacing: 10

    Repeater {
        id: repeater

        model: root.tiles

        ActionTile {
            required property var modelData
            required property int index
            // Looked up again each time the repeater adds a tile.
            readonly property Item neighbour: repeater.count >= 0 ? repeater.itemAt(index ^ 1) : null // qmllint disable unqualified

            objectName: "tile_" + modelData.title
            width: (root.width - root.columnSpacing) / 2 // qmllint disable unqualified
            height: Math.max(implicitHeight, neighbour ? neighbour.implicitHeight : 0)
            icon: modelData.icon
            title: modelData.title
            subtitle: modelData.subtitle
            isOn: modelData.isOn
            onClicked: root.bridge.runTile(modelData.action, root.deviceId) // qmllint disable unqualified
        }
    }
}
