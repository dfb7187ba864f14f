import QtQuick
import Pontil.Ui
import Pontil.Panel

// "Recent": the five newest entries as rows on one card, dividers between
// them, and Clear. Relative times advance with the sections' 30-second
// clock.
Column {
    id: root

    required property PanelSections sections
    readonly property var rows: root.sections.revision < 0 ? undefined : root.sections.recentRows(root.sections.now)

    spacing: 4

    Item {
        width: root.width
        height: clear.implicitHeight

        SectionTitle {
            anchors.verticalCenter: parent.verticalCenter
            text: "Recent"
        }
        PressStyle {
            id: clear
            objectName: "clear"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 4
            rightPadding: 4
            Accessible.role: Accessible.Button
            Accessible.name: "Clear"
            onClicked: root.sections.clearRecent()
            contentItem: Text {
                text: "Clear"
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.accent
            }
        }
    }
    Card {
        width: root.width
        padding: 4

        Column {
            width: parent.width

            // A device's file or link comes in as the top row and moves
            // the others down: no row takes a click or key for the guard
            // time after a row came, went or moved, so a click aimed at
            // one entry never opens another.
            InputGuard {
                objectName: "inputGuard"
                opensWithWindow: true
                label: "Recent"
                key: (root.rows ?? []).map(row => row.id).join("\n")
            }
            Repeater {
                model: root.rows

                RecentRowView {
                    required property var modelData

                    width: parent ? parent.width : 0
                    row: modelData
                }
            }
        }
    }
}
