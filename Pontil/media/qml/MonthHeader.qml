import QtQuick
import Pontil.Ui

// A month's header over its photos: the month and year, and how many
// photos it holds, on the bar's fill; pinned while its photos scroll.
Rectangle {
    id: root

    property string title
    property int count

    implicitHeight: titleText.implicitHeight + 16
    height: implicitHeight
    color: Theme.panel
    // Read out as the heading of the photos under it.
    Accessible.role: Accessible.Heading
    Accessible.name: root.title

    Row {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Text {
            id: titleText
            text: root.title
            color: Theme.primary
            font.pixelSize: 15
            font.bold: true
        }
        Text {
            anchors.baseline: titleText.baseline
            text: Number(root.count).toLocaleString(Qt.locale(), "f", 0)
            color: Theme.secondary
            font.pixelSize: 12
        }
    }
}
