import QtQuick
import Pontil.Ui

// A text on its way to the phone: a faded accent bubble on the right with
// "Sending…" under it, until the phone reports it sent.
Item {
    id: root

    // {key, text}
    property var row: ({})

    implicitHeight: column.implicitHeight

    Column {
        id: column
        x: root.width - width
        width: Math.min(root.width - 80, bubble.implicitWidth)
        spacing: 2
        Accessible.role: Accessible.StaticText
        Accessible.name: root.row.text

        Rectangle {
            id: bubble
            objectName: "pendingBubble"
            x: column.width - width
            implicitWidth: body.implicitWidth + 24
            width: Math.min(column.width, implicitWidth)
            height: body.height + 16
            radius: 17
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6)

            Text {
                id: body
                objectName: "pendingText"
                x: 12
                y: 8
                width: parent.width - 24
                text: root.row.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onAccent
                font.pixelSize: 13
            }
        }
        Text {
            objectName: "sendingLabel"
            x: column.width - width
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: "Sending\u2026"
            textFormat: Text.PlainText
            color: Theme.secondary
            font.pixelSize: 10
        }
    }
}
