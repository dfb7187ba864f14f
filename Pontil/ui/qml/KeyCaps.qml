import QtQuick
import Pontil.Ui

// A shortcut's keys: one rounded cap per key of `symbol`, in order
// (repeated keys too), named as a PC keyboard names them ("Ctrl", "Alt").
// An empty symbol shows nothing.
Row {
    id: root

    property string symbol
    // The keys as a screen reader reads them: "Ctrl+Alt+P".
    readonly property string spoken: Words.keyCaps(root.symbol).join("+") // qmllint disable

    spacing: 3

    Repeater {
        objectName: "caps"
        model: Words.keyCaps(root.symbol)

        Rectangle {
            id: cap
            required property string modelData

            width: Math.max(20, key.implicitWidth + 8)
            height: Math.max(20, key.implicitHeight + 4)
            radius: 5
            color: Theme.thumb

            Text {
                id: key
                anchors.centerIn: parent
                text: cap.modelData
                textFormat: Text.PlainText
                color: Theme.primary
                font.pixelSize: 11
                font.weight: Font.Medium
            }
        }
    }
}
