import QtQuick
import Pontil.Ui

// The Sharing pane: who may PontDrop to this computer, whether the devices
// may control it, and the folder received files land in.
Column {
    id: root

    property var model

    objectName: "sharingPane"

    spacing: 18

    SettingsGroup {
        width: root.width
        title: "PontDrop"

        Repeater {
            model: root.model.pontDropChoices

            Column {
                id: entry
                required property var modelData

                width: parent.width

                RowDivider {
                    visible: entry.modelData.dividerBefore
                    inset: 14
                }
                ChoiceRow {
                    objectName: "choice-" + entry.modelData.raw
                    title: entry.modelData.title
                    isSelected: entry.modelData.selected
                    // Qt 6.4's qmllint does not follow ids into a delegate.
                    // qmllint disable unqualified
                    onChoose: root.model.setPontDropMode(entry.modelData.raw)
                    // qmllint enable unqualified
                }
            }
        }
    }
    SettingsGroup {
        width: root.width

        SettingsRow {
            icon: Lucide.MousePointer2
            title: "Let my devices control this computer"

            SettingsSwitch {
                objectName: "allowsControl"
                isOn: root.model.allowsControl
                onSwitched: on => root.model.allowsControl = on
            }
        }
        RowDivider {
            inset: 56
        }
        SettingsRow {
            id: downloadsRow
            icon: Lucide.Download
            title: "Received files"
            detail: "Downloads"

            PushButton {
                objectName: "openDownloads"
                text: "Open"
                // What it opens, as the row says it.
                Accessible.description: downloadsRow.title + ", " + downloadsRow.detail
                onClicked: root.model.openDownloads()
            }
        }
    }
}
