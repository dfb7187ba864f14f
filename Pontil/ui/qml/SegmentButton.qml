import QtQuick
import Pontil.Ui

// One segment of a segmented picker: its title on the picker's track, on a
// card fill with a hairline border while it is the chosen one. A click
// emits `choose`, the picker's owner saying which is chosen.
ChoiceButton {
    id: root

    implicitWidth: implicitContentWidth + 20
    implicitHeight: 18

    FocusRing {
        shown: root.visualFocus
        cornerRadius: 5
    }

    background: Rectangle {
        radius: 5
        color: root.isSelected ? Theme.card : "transparent"
        border.width: root.isSelected ? 1 : 0
        border.color: Theme.border
    }
    contentItem: Text {
        text: root.title
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: Theme.primary
        font.pixelSize: 11
        font.weight: root.isSelected ? Font.Medium : Font.Normal
        Accessible.ignored: true
    }
}
