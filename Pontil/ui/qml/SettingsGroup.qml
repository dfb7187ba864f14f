import QtQuick
import Pontil.Ui

// A block of a settings pane: an optional title in capitals above a card
// that holds the rows, stacked without spacing.
Column {
    id: root

    property string title
    default property alias content: rows.data

    spacing: 8
    // A screen reader reads the rows as a group named by the title.
    Accessible.role: Accessible.Grouping
    Accessible.name: root.title

    Text {
        objectName: "groupTitle"
        visible: root.title.length > 0
        leftPadding: 4
        text: root.title.toUpperCase()
        textFormat: Text.PlainText
        color: Theme.secondary
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.4
    }
    Card {
        objectName: "groupCard"
        width: root.width
        padding: 0

        Column {
            id: rows
            width: parent.width
        }
    }
}
