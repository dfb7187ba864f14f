import QtQuick
import Pontil.Ui
import Pontil.Panel

// Shown while anyone nearby may PontDrop here: how open this computer is,
// counting down with the sections' 30-second clock, and Turn off.
Card {
    id: root

    required property PanelSections sections

    padding: 10

    Row {
        width: parent.width
        spacing: 10

        LucideIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: Lucide.Radar
            size: 13
            weight: Font.DemiBold
            color: Theme.accent
        }
        Text {
            objectName: "caption"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 13 - turnOff.implicitWidth - 2 * parent.spacing
            text: root.sections.revision < 0 ? "" : root.sections.receivingCaption(root.sections.now)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.secondary
            font.pixelSize: 11
        }
        PressStyle {
            id: turnOff
            objectName: "turnOff"
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: "Turn off"
            onClicked: root.sections.turnOffReceiving()
            contentItem: Text {
                text: "Turn off"
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.accent
            }
        }
    }
}
