import QtQuick
import Pontil.Ui

// A small indeterminate spinner: a quarter of a ring turning once a second,
// only while it shows.
RingShape {
    id: spinner

    implicitWidth: 12
    implicitHeight: 12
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
