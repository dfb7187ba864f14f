import QtQuick
import Pontil.Ui

// Bar `bar` (1 to 4) of SignalBars: 3 points wide, `bar` quarters of the
// row's height, standing on the row's bottom; the foreground at 80 % when lit
// and 18 % when not, fading between the two.
SurfaceShape {
    id: root

    property int bar: 1
    property bool lit: false
    property real rowHeight: 12
    property color color: Theme.primary

    anchors.bottom: parent ? parent.bottom : undefined
    width: 3
    height: root.bar * root.rowHeight * 0.25
    cornerRadius: 1
    fill: root.color
    opacity: root.lit ? 0.8 : 0.18
    Accessible.ignored: true

    Behavior on opacity {
        NumberAnimation {
            id: ease
            duration: 300
            Component.onCompleted: Motion.easeInOut(ease)
        }
    }
}
