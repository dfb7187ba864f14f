import QtQuick
import Pontil.Ui

// A small circular progress indicator, 20 points square: a Theme.track
// circle and over it `fraction` (0...1) of the circle in Theme.accent, from
// the top clockwise. Changes of the fraction ease out over 0.2 s.
Item {
    id: root

    property real fraction: 0
    readonly property alias shownFraction: progress.fraction

    implicitWidth: 20
    implicitHeight: 20

    Accessible.role: Accessible.ProgressBar
    Accessible.name: Math.floor(Math.max(0, Math.min(1, root.fraction)) * 100) + "%"

    RingShape {
        anchors.fill: parent
        color: Theme.track
        lineWidth: 3
        Accessible.ignored: true
    }
    RingShape {
        id: progress
        objectName: "progress"
        anchors.fill: parent
        fraction: Math.max(0, Math.min(1, root.fraction))
        color: Theme.accent
        lineWidth: 3
        roundCaps: true
        Accessible.ignored: true

        Behavior on fraction {
            NumberAnimation {
                id: ease
                duration: 200
                Component.onCompleted: Motion.easeOut(ease)
            }
        }
    }
}
