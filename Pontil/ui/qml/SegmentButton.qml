import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// One segment of a segmented picker: its title on the picker's track, on a
// card fill with a hairline border while it is the chosen one. A click
// emits `choose`; a screen reader reads it as a radio button, checked while
// chosen.
T.RadioButton {
    id: root

    property string title
    property bool isSelected: false

    signal choose

    implicitWidth: implicitContentWidth + 20
    implicitHeight: 18
    // The picker's owner says which one is chosen, not the segments among
    // themselves.
    autoExclusive: false
    checked: root.isSelected
    // A press flips `checked` by itself; the owner decides, so the segment
    // goes back to showing what the owner reports.
    onClicked: {
        root.choose();
        root.checked = Qt.binding(() => root.isSelected);
    }
    // Return presses a focused segment as Space does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    Accessible.name: root.title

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
