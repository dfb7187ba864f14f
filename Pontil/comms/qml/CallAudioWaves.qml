import QtQuick
import Pontil.Ui
import Pontil.Comms

// Eleven bars 4 points wide and 4 apart, centred: moving in the accent
// colour while live, flat in the dash colour otherwise. They redraw only
// while live and shown.
Item {
    id: root

    required property CallAudioBridge bridge
    property bool isLive: false
    // Seconds into the pattern, which repeats every pi/4 seconds.
    property double time
    readonly property var heights: root.bridge.waveHeights(root.isLive, root.time)

    implicitWidth: 96
    implicitHeight: 34

    // Every frame, only while live and shown.
    NumberAnimation on time {
        from: 0
        to: Math.PI / 4
        duration: 785
        loops: Animation.Infinite
        running: root.isLive && root.visible && root.Window.visibility !== Window.Hidden
    }

    Row {
        anchors.centerIn: parent
        spacing: 4

        Repeater {
            model: 11

            Rectangle {
                required property int index
                objectName: "wave_" + index
                anchors.verticalCenter: parent.verticalCenter
                width: 4
                height: root.heights[index] // qmllint disable unqualified
                radius: 2
                color: root.isLive ? Theme.accent : Theme.dash // qmllint disable unqualified
            }
        }
    }
}
