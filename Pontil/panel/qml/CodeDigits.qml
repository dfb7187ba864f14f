import QtQuick
import Pontil.Ui
import Pontil.Panel

// A pairing code in boxes, in two groups with a gap between them; read as
// one element, "Verification code" and the code as given.
Row {
    id: root

    required property PanelBridge bridge
    property string code
    readonly property var boxes: bridge.codeBoxes(code)

    spacing: 5
    Accessible.role: Accessible.StaticText
    Accessible.name: boxes.label

    Repeater {
        model: root.boxes.digits

        Row {
            id: slot
            required property int index
            required property string modelData

            spacing: 5

            Item {
                objectName: "gap"
                visible: slot.index === root.boxes.half // qmllint disable unqualified
                width: 6
                height: 1
            }
            Rectangle {
                objectName: "box"
                width: 28
                height: 40
                radius: 8
                color: Theme.tint
                Accessible.ignored: true

                Text {
                    anchors.centerIn: parent
                    text: slot.modelData
                    textFormat: Text.PlainText
                    color: Theme.accentStrong
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                }
            }
        }
    }
}
