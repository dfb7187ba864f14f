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

        Repeater {
            model: 4

            SurfaceShape {
                required property int index
                readonly property bool lit: index < bars.litCount

                objectName: "bar" + (index + 1)
                anchors.bottom: parent.bottom
                width: 3
                height: (index + 1) * root.size * 0.25
                cornerRadius: 1
                fill: Theme.primary
                opacity: lit ? 0.8 : 0.18
                Accessible.ignored: true

                Behavior on opacity {
                    NumberAnimation {
                        duration: 300
                        easing.type: Easing.BezierSpline
                        easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
                    }
                }
            }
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
