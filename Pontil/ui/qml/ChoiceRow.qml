import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// One choice of a list: the title, and a check mark while it is the chosen
// one. A click anywhere on the padded row emits `choose`, also on the chosen
// row. A screen reader reads it as a radio button, checked while chosen.
T.RadioButton {
    id: root

    property string title
    property bool isSelected: false

    signal choose

    width: parent ? parent.width : implicitWidth
    implicitWidth: 14 + title.implicitWidth + 8 + 13 + 14
    implicitHeight: Math.max(title.implicitHeight, 13) + 22
    // The list's owner says which one is chosen, not the rows among
    // themselves.
    autoExclusive: false
    checked: root.isSelected
    // A press flips `checked` by itself; the owner decides, so the row goes
    // back to showing what the owner reports.
    onClicked: {
        root.choose();
        root.checked = Qt.binding(() => root.isSelected);
    }
    // Return presses a focused row as Space does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    Accessible.name: root.title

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
