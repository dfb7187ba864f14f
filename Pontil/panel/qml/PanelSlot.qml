import QtQuick

// One element of the panel: its card, or nothing (no room) when the kind
// has no card. A card registered for the kind ({source, bridge}) is made
// from its file with its bridge set; the panel's own come as components.
// A new card enters with its own transition.
Loader {
    id: slot

    property string kind
    property string transition: "standard"
    property var elementData
    // The registered card for the kind, or none.
    property var card: null

    objectName: "slot_" + kind
    // The card's own height; none while the kind has no card.
    height: implicitHeight
    visible: item !== null
    transform: Translate {
        id: shift
    }

    // A slot keeps its kind for life: the card is made once.
    Component.onCompleted: {
        if (card)
            setSource(card.source, {"bridge": card.bridge})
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
