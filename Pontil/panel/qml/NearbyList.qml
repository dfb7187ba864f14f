import QtQuick
import Pontil.Ui
import Pontil.Panel

// "Also nearby": one card per device id given, in that order, with its
// status, its PontDrop control when it takes offers, and Pair, Not now, a
// spinner or Show. A row that takes offers is also a drop target.
Column {
    id: root

    required property PanelSections sections
    property var deviceIds: []
    readonly property var rows: root.sections.revision < 0 ? undefined : root.sections.nearbyRows(root.deviceIds)

    spacing: 6

    SectionTitle {
        text: "Also nearby"
    }
    Repeater {
        model: root.rows

        NearbyRowCard {
            required property var modelData

            width: parent ? parent.width : 0
            row: modelData
        }
    }
}
