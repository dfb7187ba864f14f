import QtQuick

// One element of the panel: its card, or nothing (no room) when the kind
// has no card yet. A new card enters with its own transition.
Loader {
    id: slot

    property string kind
    property string transition: "standard"
    property var elementData

    objectName: "slot_" + kind
    // The card's own height; none while the kind has no card.
    height: implicitHeight
    visible: item !== null
    transform: Translate {
        id: shift
    }

    onLoaded: {
        if (item.hasOwnProperty("element"))
            item.element = Qt.binding(() => slot.elementData)
        enter.restart()
    }

    // Fade; with a scale from 0.96 about the centre; or moving in from the
    // top edge. The framework default is a plain fade.
    ParallelAnimation {
        id: enter
        NumberAnimation {
            target: slot
            property: "opacity"
            from: 0
            to: 1
            duration: slot.transition === "standard" ? 150 : 250
        }
        NumberAnimation {
            target: slot
            property: "scale"
            from: slot.transition === "fadeScale" ? 0.96 : 1
            to: 1
            duration: 350
        }
        NumberAnimation {
            target: shift
            property: "y"
            from: slot.transition === "fadeFromTop" ? -12 : 0
            to: 0
            duration: 350
        }
    }
}
