import QtQuick
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Panel

// The windows' toolbar menu of paired devices, titled with the focused one
// ("Phone" when none is offered); hidden below two. Turning a device on
// focuses it; turning the focused one off does nothing.
Item {
    id: root

    required property PanelBridge bridge
    readonly property var offered: bridge.revision >= 0 ? bridge.pickerDevices() : []
    readonly property string title: bridge.revision >= 0 ? bridge.pickerTitle() : ""
    readonly property string tooltip: "Choose the phone to show"

    visible: offered.length >= 2
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    T.AbstractButton {
        id: button
        objectName: "pickerButton"
        implicitWidth: implicitContentWidth + 12
        implicitHeight: 26
        onClicked: menu.open()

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
    }
    T.Popup {
        id: menu
        objectName: "pickerMenu"
        y: button.height
        padding: 4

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
                    onClicked: root.bridge.pickerToggled(modelData.id, !modelData.isOn) // qmllint disable unqualified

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
