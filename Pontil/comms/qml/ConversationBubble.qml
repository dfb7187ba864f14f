import QtQuick
import Pontil.Ui
import Pontil.Comms

// One message: its pictures, then its text on a rounded bubble, on the
// right in the accent for the phone's own messages and on the left for
// incoming ones; the date as its tooltip.
Item {
    id: root

    // {key, text, incoming, tip, thumbnails [{key, data}]}
    property var row: ({})
    readonly property bool incoming: root.row.incoming === true

    implicitHeight: column.implicitHeight

    Column {
        id: column
        objectName: "bubbleColumn"
        // At least 80 free on the other side.
        readonly property real room: root.width - 80
        x: root.incoming ? 0 : root.width - width
        width: Math.min(room, Math.max(pictures.implicitWidth, text.visible ? text.implicitWidth : 0))
        spacing: 4
        Accessible.role: Accessible.StaticText
        Accessible.name: root.row.text
        Accessible.description: root.row.tip

        Column {
            id: pictures
            spacing: 4
            // On the message's side; an x binding, since the row arrives
            // after the item is made.
            x: root.incoming ? 0 : column.width - width
            Repeater {
                model: root.row.thumbnails
                MessageThumbnail {
                    required property var modelData
                    objectName: "thumbnail_" + modelData.key
                    thumbnail: modelData.data
                    visible: shown
                    width: implicitWidth
                    height: implicitHeight
                }
            }
        }
        Rectangle {
            id: text
            objectName: "bubble"
            visible: root.row.text.length > 0
            x: root.incoming ? 0 : column.width - width
            implicitWidth: Math.min(column.room, body.implicitWidth + 24)
            width: implicitWidth
            height: body.height + 16
            radius: 17
            color: root.incoming ? Theme.thumb : Theme.accent

            TextEdit {
                id: body
                objectName: "bubbleText"
                x: 12
                y: 8
                width: parent.width - 24
                readOnly: true
                selectByMouse: true
                text: root.row.text
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: root.incoming ? Theme.primary : Theme.onAccent
                selectionColor: root.incoming ? Theme.accent : Theme.onAccent
                selectedTextColor: root.incoming ? Theme.onAccent : Theme.accent
                font.pixelSize: 13
            }
        }

        HoverHandler {
            id: hover
        }
        HoverTip {
            text: root.row.tip
            hovered: hover.hovered
        }
    }
}
