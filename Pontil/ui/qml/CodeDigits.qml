import QtQuick
import Pontil.Ui

// A pairing code in boxes, in two groups with a gap before `half`; read as
// one element with `label` ("Verification code" and the code as given).
Row {
    id: root

    property var digits: []
    property int half: 0
    property string label

    spacing: 5
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Repeater {
        model: root.digits

        Row {
            id: slot
            required property int index
            required property string modelData

            spacing: 5

            Item {
                objectName: "gap"
                visible: slot.index === root.half // qmllint disable unqualified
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
