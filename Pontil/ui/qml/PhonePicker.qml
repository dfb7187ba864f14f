import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// The windows' toolbar menu of paired devices, titled with the focused one
// ("Phone" when none is offered); hidden below two. The window's bridge
// gives the devices and the title and takes the toggles: turning a device
// on focuses it; turning the focused one off does nothing.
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
        onClicked: menu.open()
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
    T.Popup {
        id: menu
        objectName: "pickerMenu"
        y: button.height
        padding: 4
        // The keys go into the open menu: Tab walks its entries, Escape
        // closes it.
        focus: true

        background: GlassSurface {
            cornerRadius: 8
        }
        implicitWidth: choices.implicitWidth + leftPadding + rightPadding
        implicitHeight: choices.implicitHeight + topPadding + bottomPadding

        Column {
            id: choices

            Repeater {
                model: root.offered

                T.AbstractButton {
                    id: item
                    required property var modelData

                    objectName: "toggle_" + modelData.id
                    text: modelData.name
                    // Shown from the focus, not from a toggled state: a
                    // click only asks, so the focused device stays on.
                    checked: modelData.isOn
                    implicitWidth: Math.max(180, implicitContentWidth + 30)
                    implicitHeight: 24
                    hoverEnabled: true
                    Accessible.name: item.text
                    onClicked: root.toggled(modelData.id, !modelData.isOn) // qmllint disable unqualified
                    Keys.onReturnPressed: item.clicked()
                    Keys.onEnterPressed: item.clicked()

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
                        visible: item.checked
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
}
