import QtQuick
import Pontil.Ui

// Three dots between the two devices of a pairing: the lit one walks from
// the peer towards this computer, one step every 0.4 s while shown.
Row {
    id: root

    property int phase: 0
    readonly property int interval: 400

    spacing: 5

    // One step every `interval` ms while shown.
    function tick() {
        phase = (phase + 1) % 3;
    }

    SequentialAnimation {
        objectName: "ticker"
        running: root.visible && root.Window.visibility !== Window.Hidden
        loops: Animation.Infinite

        PauseAnimation {
            duration: root.interval
        }
        ScriptAction {
            // Qt 6.4 ships no type for a script.
            script: root.tick() // qmllint disable
        }
    }
    Repeater {
        model: 3

        Rectangle {
            required property int index

            objectName: "dot" + index
            width: 6
            height: 6
            radius: 3
            color: Theme.accent
            opacity: index === root.phase ? 1 : 0.3 // qmllint disable unqualified

            Behavior on opacity  {
                NumberAnimation {
                    duration: 300
                    Component.onCompleted: Motion.easeInOut(this)
                }
            }
        }
    }
}
