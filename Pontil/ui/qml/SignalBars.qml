import QtQuick
import Pontil.Ui

// A phone's mobile signal: four bars rising by quarters of `size` (the
// height of the tallest bar and of the whole row), lit up to the strength,
// then the network generation when there is one. Read as one element by its
// label. The foreground follows the appearance unless a card that keeps one
// scheme sets it.
Row {
    id: root

    property int strength: 0
    // The short network label ("4G"); empty when the network is not known.
    property string generation
    property real size: 12
    property color color: Theme.primary
    readonly property alias litCount: bars.litCount
    readonly property alias label: bars.label

    height: size
    spacing: 4

    Accessible.role: Accessible.Indicator
    Accessible.name: bars.label

    SignalBarsState {
        id: bars
        strength: root.strength
        generation: root.generation
    }

    Row {
        anchors.bottom: parent.bottom
        spacing: 1.5

        SignalBar {
            objectName: "bar1"
            bar: 1
            lit: bars.litCount >= 1
            rowHeight: root.size
            color: root.color
        }
        SignalBar {
            objectName: "bar2"
            bar: 2
            lit: bars.litCount >= 2
            rowHeight: root.size
            color: root.color
        }
        SignalBar {
            objectName: "bar3"
            bar: 3
            lit: bars.litCount >= 3
            rowHeight: root.size
            color: root.color
        }
        SignalBar {
            objectName: "bar4"
            bar: 4
            lit: bars.litCount >= 4
            rowHeight: root.size
            color: root.color
        }
    }
    Text {
        anchors.bottom: parent.bottom
        visible: root.generation.length > 0
        objectName: "generation"
        text: root.generation
        textFormat: Text.PlainText
        color: root.color
        opacity: 0.75
        font.pixelSize: 10
        font.bold: true
        Accessible.ignored: true
    }
}
