import QtQuick
import Pontil.Ui

// A title with a Lucide icon before it, both in the label's `color`. The
// title is shown verbatim; the icon uses the regular weight.
Row {
    id: root

    property string text
    property int icon: Lucide.Circle
    property real size: 16
    property color color: Theme.primary
    property alias font: title.font

    spacing: 6

    LucideIcon {
        anchors.verticalCenter: parent.verticalCenter
        icon: root.icon
        size: root.size
        color: root.color
    }
    Text {
        id: title
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        color: root.color
    }
}
