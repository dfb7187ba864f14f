import QtQuick
import Pontil.Ui

// The detail pane without a chosen conversation: the messages icon, the
// title and, without a phone, how to bring it in.
Item {
    id: root

    property string title
    property string hint

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 360)
        spacing: 12

        LucideIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: Lucide.MessagesSquare
            size: 40
            weight: Font.Light
            color: Theme.accent
        }
        Text {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.primary
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "emptyHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: root.hint.length > 0
            text: root.hint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondary
            font.pixelSize: 13
        }
    }
}
