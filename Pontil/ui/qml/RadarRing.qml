import QtQuick
import Pontil.Ui

// One ring of RadarRings: from half of `size` to all of it while it fades
// out, every 2.4 s, starting 0.8 s times `index` after it is shown.
Rectangle {
    id: ring

    property real size: 36
    property int index: 0
    property bool pulsing: true

    anchors.centerIn: parent
    width: ring.size / 2
    height: ring.size / 2
    radius: width / 2
    color: "transparent"
    border.width: 1.5
    border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)
    Accessible.ignored: true

    RingPulse {
        pulsing: ring.pulsing
        to: 2
        duration: 2400
        delay: 800 * ring.index
    }
}
