import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// One section of the settings sidebar: an icon tile and the title, on a
// tinted rounded backing while selected. The whole padded row takes clicks;
// a click emits `select`, the window decides what it does. A screen reader
// reads it as a tab, selected while its section shows.
T.TabButton {
    id: root

    property string title
    property int sectionIcon: Lucide.Circle
    property bool isSelected: false

    signal select

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 12
    // The window says which section shows; a click only asks.
    checkable: false
    autoExclusive: false
    onClicked: root.select()
    // Return presses a focused button as Space does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    Accessible.name: root.title
    Accessible.selected: root.isSelected

    background: Rectangle {
        radius: 8
        color: root.isSelected ? Theme.tint : "transparent"
    }
    FocusRing {
        shown: root.visualFocus
        cornerRadius: 8
    }

    contentItem: Item {}

    Row {
        id: label
        x: 8
        y: 6
        width: root.width - 16
        spacing: 10

        Rectangle {
            objectName: "iconTile"
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            radius: 6
            color: root.isSelected ? Theme.accent : Theme.tint

            LucideIcon {
                anchors.centerIn: parent
                icon: root.sectionIcon
                size: 12
                weight: Font.DemiBold
                color: root.isSelected ? Theme.onAccent : Theme.accent
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, label.width - 34)
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.primary
            font.pixelSize: 13
            font.weight: root.isSelected ? Font.DemiBold : Font.Normal
        }
    }
}
