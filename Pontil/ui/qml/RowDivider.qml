import QtQuick
import Pontil.Ui

// A hairline between two rows of a card, starting `inset` points in and
// running to the card's trailing edge.
Item {
    id: root

    property real inset: 0

    width: parent ? parent.width : 0
    implicitHeight: 1

    Rectangle {
        x: root.inset
        width: Math.max(0, root.width - root.inset)
        height: 1
        color: Theme.border
    }
}
