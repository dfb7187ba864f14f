import QtQuick

// One element of the panel: its card, or nothing (no room) when the kind
// has no card yet. A new card enters with its own transition.
Loader {
    id: slot

    property string kind
    property string transition: "standard"
    property var elementData

    objectName: "slot_" + kind
    height: item ? item.implicitHeight : 0
    visible: item !== null

    onLoaded: {
        if (item.hasOwnProperty("element")) item.element = Qt.binding(() => slot.elementData)
        enter.start()
    }

    // Fade; with a scale from 0.96 about the centre; or moving in from the
    // top edge. The framework default is a plain fade.
    ParallelAnimation {
        id: enter
        NumberAnimation {
            target: slot.item; property: "opacity"; from: 0; to: 1
            duration: slot.transition === "standard" ? 150 : 250
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: slot.item; property: "scale"
            from: slot.transition === "fadeScale" ? 0.96 : 1; to: 1
            duration: 350; easing.type: Easing.OutBack
        }
        NumberAnimation {
            target: slot.item; property: "y"
            from: slot.transition === "fadeFromTop" ? -12 : 0; to: 0
            duration: 350; easing.type: Easing.OutCubic
        }
    }
}
