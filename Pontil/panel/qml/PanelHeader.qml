import QtQuick
import Pontil.Ui
import Pontil.Panel

// The panel's first line: the glyph, the name, and the gear that opens the
// application's menu.
Item {
    id: header

    required property MenuPanelView view

    implicitHeight: 28

    Row {
        x: 2
        width: parent.width - 4
        height: parent.height
        spacing: 10

        AppGlyph {
            size: 26
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: "Pontil"
            font.pixelSize: 15
            font.bold: true
            color: Theme.primary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Item {
        id: gear
        objectName: "settingsButton"
        width: 22
        height: 22
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter

        Accessible.role: Accessible.ButtonMenu
        Accessible.name: "Settings"
        Accessible.description: tooltip
        readonly property string tooltip: "Settings"

        function open() {
            const p = gear.mapToGlobal(0, gear.height);
            header.view.showMenu(p.x, p.y);
        }

        activeFocusOnTab: true
        Keys.onSpacePressed: gear.open()
        Keys.onReturnPressed: gear.open()
        Keys.onEnterPressed: gear.open()

        FocusRing {
            shown: gear.activeFocus
            cornerRadius: 11
        }

        LucideIcon {
            anchors.centerIn: parent
            icon: Lucide.Settings
            size: 14
            weight: Font.Medium
            color: Theme.secondary
        }
        MouseArea {
            anchors.fill: parent
            onClicked: gear.open()
        }
        HoverHandler {
            id: gearHover
        }
        HoverTip {
            text: gear.tooltip
            hovered: gearHover.hovered
        }
    }
}
