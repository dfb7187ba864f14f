import QtQuick
import Pontil.Ui

// Grows its parent from scale 1 to `to` while fading it out, with the
// desktop's ease-out over `duration` ms, again and again, the first time
// `delay` ms after it starts; only while `pulsing` and its window shows.
//
// Where the window is drawn in software each frame costs the program four
// wake-ups (it waits for the X server to finish reading the shared image),
// so there the pulse steps 15 times a second instead of at the screen's
// rate: a ring's edge then moves a few pixels a step.
Item {
    id: pulse

    property bool pulsing: true
    property real to: 2
    property int duration: 2000
    property int delay: 0
    readonly property Item ring: parent
    readonly property bool running: pulsing && ring.visible && ring.Window.visibility !== Window.Hidden // qmllint disable unqualified
    readonly property bool stepped: GraphicsInfo.api === GraphicsInfo.Software

    SequentialAnimation {
        running: pulse.running && !pulse.stepped
        PauseAnimation {
            duration: pulse.delay
        }
        ParallelAnimation {
            loops: Animation.Infinite
            NumberAnimation {
                target: pulse.ring
                property: "scale"
                from: 1
                to: pulse.to
                duration: pulse.duration
                Component.onCompleted: Motion.easeOut(this)
            }
            NumberAnimation {
                target: pulse.ring
                property: "opacity"
                from: 1
                to: 0
                duration: pulse.duration
                Component.onCompleted: Motion.easeOut(this)
            }
        }
    }
    PulseClock {
        running: pulse.running && pulse.stepped
        delay: pulse.delay
        duration: pulse.duration
        onProgressChanged: {
            const eased = Motion.easedOut(progress);
            pulse.ring.scale = 1 + (pulse.to - 1) * eased;
            pulse.ring.opacity = 1 - eased;
        }
    }
}
