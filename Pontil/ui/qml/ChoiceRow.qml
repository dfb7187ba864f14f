import QtQuick
import Pontil.Ui

// One choice of a list: the title, and a check mark while it is the chosen
// one. A click anywhere on the padded row emits `choose`, also on the chosen
// row, the list's owner saying which is chosen.
ChoiceButton {
    id: root

    width: parent ? parent.width : implicitWidth
    implicitWidth: 14 + title.implicitWidth + 8 + 13 + 14
    implicitHeight: Math.max(title.implicitHeight, 13) + 22

    contentItem: Item {}

    FocusRing {
        shown: root.visualFocus
    }

    Text {
        id: title
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, root.width - 14 - 8 - 13 - 14)
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.primary
        font.pixelSize: 13
    }
    LucideIcon {
        objectName: "checkMark"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        visible: root.isSelected
        icon: Lucide.Check
        size: 13
        weight: Font.Bold
        color: Theme.accent
    }
}
