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
    // A device that appears, leaves or changes state moves the rows below
    // it or changes what a row's button does: no button of the list takes
    // a click or key for the guard time after, so a Pair never slides
    // under a click meant for the row that was there.
    InputGuard {
        objectName: "inputGuard"
        key: (root.rows ?? []).map(row => [row.id, row.action ?? "", row.actionTitle ?? "", row.droppable === true].join(" ")).join("\n")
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
