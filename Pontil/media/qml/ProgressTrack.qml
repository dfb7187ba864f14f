import QtQuick
import Pontil.Ui

// The thin seekable bar of the media cards: `fraction` (drawn clamped to
// 0...1) of a Theme.track capsule filled with Theme.accent, 4 points high
// with 3 above and below. The whole bar takes clicks: when the press ends,
// and only while `canSeek`, `seek` is told where it was released, as a
// fraction of the width clamped to 0...1 (a drag seeks to its end).
Item {
    id: root

    property real fraction: 0
    property bool canSeek: false

    signal seek(real fraction)

    implicitHeight: 10
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Playback position"

    Rectangle {
        x: 0
        y: 3
        width: root.width
        height: 4
        radius: 2
        color: Theme.track
    }
    Rectangle {
        objectName: "trackFill"
        x: 0
        y: 3
        width: root.width * Math.max(0, Math.min(1, root.fraction))
        height: 4
        radius: 2
        color: Theme.accent
    }
    MouseArea {
        anchors.fill: parent
        onReleased: mouse => {
            if (root.canSeek && root.width > 0)
                root.seek(Math.max(0, Math.min(1, mouse.x / root.width)))
        }
    }
}
