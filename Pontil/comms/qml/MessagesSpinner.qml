import QtQuick
import Pontil.Ui

// The messages window's small indeterminate spinner: a quarter of a ring
// turning once a second, only while it is seen.
RingShape {
    id: spinner

    property real size: 16

    implicitWidth: spinner.size
    implicitHeight: spinner.size
    fraction: 0.25
    color: Theme.secondary
    lineWidth: 2
    roundCaps: true
    Accessible.role: Accessible.Animation

    RotationAnimation on rotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: spinner.visible && spinner.Window.visibility !== Window.Hidden
    }
}
