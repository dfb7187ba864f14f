import QtQuick
import Pontil.Ui

// A settings row: an icon tile, the title with an optional one-line detail,
// and a control at the trailing end. The text starts 56 points in (14 + 30
// + 12), where the dividers between rows start too.
Item {
    id: root

    property int icon: Lucide.Circle
    property string title
    property string detail
    default property alias control: trailing.data

    width: parent ? parent.width : implicitWidth
    implicitWidth: 14 + 30 + 12 + texts.implicitWidth + 12 + trailing.implicitWidth + 14
    implicitHeight: Math.max(30, texts.implicitHeight, trailing.implicitHeight) + 20

    Rectangle {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        radius: 8
        color: Theme.tint

        LucideIcon {
            anchors.centerIn: parent
            icon: root.icon
            size: 14
            weight: Font.DemiBold
            color: Theme.accent
        }
    }
    Column {
        id: texts
        x: 56
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, root.width - 56 - 12 - trailing.width - 14)
        spacing: 2

        Text {
            objectName: "rowTitle"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            // Only the detail is kept to one line; a long title wraps.
            wrapMode: Text.Wrap
            color: Theme.primary
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        Text {
            objectName: "rowDetail"
            width: parent.width
            visible: root.detail.length > 0
            text: root.detail
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: Theme.secondary
            font.pixelSize: 11
        }
    }
    Row {
        id: trailing
        // The control's name for a screen reader (a switch reads as its row).
        readonly property string rowTitle: root.title
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
    }
}
