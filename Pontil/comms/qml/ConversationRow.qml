import QtQuick
import Pontil.Ui
import Pontil.Comms

// One line of the conversation list: the avatar, the title (bold while
// unread) with the time, and the snippet with the unread dot.
Item {
    id: root

    // {key, title, time, snippet, unread}
    property var row: ({})

    implicitHeight: Math.max(avatar.height, lines.implicitHeight) + 8

    Avatar {
        id: avatar
        objectName: "rowAvatar"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        name: root.row.title
        size: 36
    }
    Column {
        id: lines
        anchors.left: avatar.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Item {
            width: lines.width
            height: Math.max(title.implicitHeight, time.implicitHeight)
            Text {
                id: title
                objectName: "rowTitle"
                anchors.left: parent.left
                anchors.right: time.left
                anchors.rightMargin: 4
                text: root.row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.primary
                font.pixelSize: 13
                font.weight: root.row.unread ? Font.Bold : Font.DemiBold
            }
            Text {
                id: time
                objectName: "rowTime"
                anchors.right: parent.right
                anchors.baseline: title.baseline
                text: root.row.time
                textFormat: Text.PlainText
                color: Theme.secondary
                font.pixelSize: 11
            }
        }
        Item {
            width: lines.width
            height: snippet.implicitHeight
            Text {
                id: snippet
                objectName: "rowSnippet"
                anchors.left: parent.left
                anchors.right: dot.visible ? dot.left : parent.right
                anchors.rightMargin: 4
                text: root.row.snippet
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.secondary
                font.pixelSize: 12
            }
            Rectangle {
                id: dot
                objectName: "unreadDot"
                anchors.right: parent.right
                y: 4
                width: 8
                height: 8
                radius: 4
                color: Theme.accent
                visible: root.row.unread === true
            }
        }
    }
}
