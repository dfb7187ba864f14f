import QtQuick
import Pontil.Ui
import Pontil.Panel

// "Who can PontDrop to this Mac": one entry per mode, the current one
// checked; choosing one sets it (and starts a new ten-minute window).
Column {
    id: root

    required property PanelSections sections
    readonly property var entries: root.sections.revision < 0 ? undefined : root.sections.receivingEntries()

    Text {
        leftPadding: 8
        text: "Who can PontDrop to this computer"
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: Theme.secondary
    }
    Repeater {
        model: root.entries

        PressStyle {
            id: entry
            required property var modelData

            objectName: "receiving-" + modelData.mode
            width: parent ? parent.width : 0
            Accessible.role: Accessible.RadioButton
            Accessible.name: entry.modelData.title
            Accessible.checked: entry.modelData.checked
            onClicked: entry.modelData.sections.setReceiving(entry.modelData.mode)
            contentItem: Row {
                spacing: 6
                leftPadding: 8
                height: 24

                LucideIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: Lucide.Check
                    size: 12
                    opacity: entry.modelData.checked ? 1 : 0
                    color: Theme.primary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.primary
                }
            }
        }
    }
}
