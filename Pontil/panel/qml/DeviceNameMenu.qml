import QtQuick
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Panel

// The hero's name line: plain text, or in the dropdown style with other
// paired devices a menu of them; choosing one focuses it.
Item {
    id: root

    required property PanelBridge bridge
    property string deviceId
    property var colors: root.bridge.heroColors
    readonly property bool isMenu: bridge.revision >= 0 && bridge.nameIsMenu(deviceId)
    readonly property var candidates: bridge.revision >= 0 ? bridge.nameCandidates(deviceId) : []
    readonly property var device: bridge.revision >= 0 ? bridge.device(deviceId) : ({})
    readonly property string name: device.name ?? ""
    readonly property string tooltip: isMenu ? "Switch to another device" : ""

    implicitHeight: label.implicitHeight
    implicitWidth: label.implicitWidth

    T.AbstractButton {
        id: label
        objectName: "nameButton"
        width: Math.min(implicitWidth, root.width)
        enabled: root.isMenu
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        onClicked: menu.openFromOpener()
        // A button only where it opens the menu; otherwise a screen reader
        // reads the name as text (Qt 6.4 reads a button as a button
        // whatever role it is given).
        Accessible.ignored: !root.isMenu
        Accessible.name: root.name
        Accessible.description: root.tooltip
        Keys.onReturnPressed: label.clicked()
        Keys.onEnterPressed: label.clicked()

        FocusRing {
            shown: label.visualFocus
            cornerRadius: 4
        }


        HoverHandler {
            id: labelHover
        }
        HoverTip {
            text: root.tooltip
            hovered: labelHover.hovered
        }

        contentItem: Row {
            spacing: 4

            LucideIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.isMenu
                icon: Lucide.ChevronDown
                size: 11
                weight: Font.DemiBold
                color: root.colors.secondary
            }
            Text {
                objectName: "name"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, root.width - (root.isMenu ? 15 : 0))
                text: root.name
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                color: root.colors.primary
                font.pixelSize: 16
                font.bold: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: root.isMenu
            }
        }
    }
    // Open, it holds the keyboard on its entries; closed, it gives the
    // keyboard back to the name.
    KeyboardMenu {
        id: menu
        objectName: "nameMenu"
        title: root.tooltip
        opener: label
        entries: choices
        y: label.height

        Repeater {
            id: choices
            model: root.candidates

            T.MenuItem {
                id: item
                required property var modelData

                objectName: "choice_" + modelData.id
                text: modelData.name
                Accessible.name: item.text
                implicitWidth: Math.max(160, implicitContentWidth + 20)
                implicitHeight: 24
                hoverEnabled: true
                onTriggered: {
                    menu.close(); // qmllint disable unqualified
                    root.bridge.choose(item.modelData.id); // qmllint disable unqualified
                }

                FocusRing {
                    shown: item.visualFocus
                    cornerRadius: 4
                }

                contentItem: Text {
                    leftPadding: 10
                    text: item.text
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    color: item.hovered ? Theme.onAccent : Theme.primary
                    font.pixelSize: 13
                }
                background: Rectangle {
                    color: item.hovered ? Theme.accent : "transparent"
                    radius: 4
                }
            }
        }
    }
}
