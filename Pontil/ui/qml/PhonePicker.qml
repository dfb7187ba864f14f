import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// The windows' toolbar menu of paired devices, titled with the focused one
// ("Phone" when none is offered); hidden below two. The window's bridge
// gives the devices and the title and takes the toggles: turning a device
// on focuses it; turning the focused one off does nothing. Open, the menu
// holds the keyboard on its entries (the checked one first; Up and Down
// move, Return or Space chooses and closes); closed, it gives the keyboard
// back to the button.
Item {
    id: root

    // The offered devices, {id, name, isOn} each, in order.
    property var offered: []
    property string title
    readonly property string tooltip: "Choose the phone to show"

    // A device's entry was turned on or off.
    signal toggled(string id, bool on)

    visible: offered.length >= 2
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    T.AbstractButton {
        id: button
        objectName: "pickerButton"
        implicitWidth: implicitContentWidth + 12
        implicitHeight: 26
        onClicked: phoneMenu.openFromOpener()
        Accessible.name: root.title
        Accessible.description: root.tooltip
        // Return opens the menu as Space does.
        Keys.onReturnPressed: button.clicked()
        Keys.onEnterPressed: button.clicked()

        FocusRing {
            shown: button.visualFocus
        }

        contentItem: Item {
            implicitWidth: children[0].implicitWidth
            LucideLabel {
                anchors.centerIn: parent
                text: root.title
                icon: Lucide.Smartphone
                size: 14
            }
        }
        background: GlassSurface {
            cornerRadius: 6
        }

        HoverHandler {
            id: buttonHover
        }
        HoverTip {
            text: root.tooltip
            hovered: buttonHover.hovered
        }
    }
    KeyboardMenu {
        id: phoneMenu
        objectName: "pickerMenu"
        title: root.tooltip
        opener: button
        entries: phoneEntries
        // The checked entry first.
        startIndex: root.offered.findIndex(device => device.isOn)
        y: button.height

        Repeater {
            id: phoneEntries
            model: root.offered

            T.MenuItem {
                id: item
                required property var modelData
                // Not the button's `checked`, which a click would flip: a
                // click only asks, and the focused device stays on.
                readonly property bool isOn: modelData.isOn

                objectName: "toggle_" + modelData.id
                text: modelData.name
                implicitWidth: Math.max(180, implicitContentWidth + 30)
                implicitHeight: 24
                hoverEnabled: true
                Accessible.name: item.text
                Accessible.checkable: true
                Accessible.checked: item.isOn
                // Closed before it asks: the list the answer makes comes
                // with the keyboard back on the button.
                onTriggered: {
                    phoneMenu.close(); // qmllint disable unqualified
                    root.toggled(modelData.id, !item.isOn); // qmllint disable unqualified
                }

                FocusRing {
                    shown: item.visualFocus
                    cornerRadius: 4
                }

                contentItem: Text {
                    leftPadding: 24
                    text: item.text
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    color: item.hovered ? Theme.onAccent : Theme.primary
                    font.pixelSize: 13
                }
                indicator: LucideIcon {
                    x: 6
                    y: 6
                    visible: item.isOn
                    icon: Lucide.Check
                    size: 12
                    color: item.hovered ? Theme.onAccent : Theme.primary
                }
                background: Rectangle {
                    color: item.hovered ? Theme.accent : "transparent"
                    radius: 4
                }
            }
        }
    }
}
