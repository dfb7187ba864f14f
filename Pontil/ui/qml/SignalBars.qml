import QtQuick
import Pontil.Ui

// A phone's mobile signal: four bars rising by quarters of `size` (the
// height of the tallest bar and of the whole row), lit up to the strength,
// then the network generation when there is one. Read as one element by its
// label.
Row {
    id: root

    property int strength: 0
    // The short network label ("4G"); empty when the network is not known.
    property string generation
    property real size: 12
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
        }
        SignalBar {
            objectName: "bar2"
            bar: 2
            lit: bars.litCount >= 2
            rowHeight: root.size
        }
        SignalBar {
            objectName: "bar3"
            bar: 3
            lit: bars.litCount >= 3
            rowHeight: root.size
        }
        SignalBar {
            objectName: "bar4"
            bar: 4
            lit: bars.litCount >= 4
            rowHeight: root.size
        }
    }
    Text {
        anchors.bottom: parent.bottom
        visible: root.generation.length > 0
        text: root.generation
        textFormat: Text.PlainText
        color: Theme.primary
        opacity: 0.75
        font.pixelSize: 10
        font.bold: true
        Accessible.ignored: true
    }
}
