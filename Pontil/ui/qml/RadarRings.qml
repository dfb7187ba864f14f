import QtQuick
import Pontil.Ui

// A device (the content, centred) on a Theme.tint disc half the square wide,
// behind which three accent rings keep growing from half the square to all of
// it while they fade out: 2.4 s each, the rings 0.8 s apart, from the moment
// the view is shown.
Item {
    id: root

    property real size: 36
    // Off only for still pictures: the rings then sit at their start.
    property bool pulsing: true
    // The content anchors itself, usually with anchors.centerIn: parent.
    default property alias content: middle.data

    implicitWidth: size
    implicitHeight: size

    RadarRing {
        objectName: "ring0"
        size: root.size
        index: 0
        pulsing: root.pulsing
    }
    RadarRing {
        objectName: "ring1"
        size: root.size
        index: 1
        pulsing: root.pulsing
    }
    RadarRing {
        objectName: "ring2"
        size: root.size
        index: 2
        pulsing: root.pulsing
    }
    Rectangle {
        anchors.centerIn: parent
        width: root.size / 2
        height: root.size / 2
        radius: width / 2
        color: Theme.tint
        Accessible.ignored: true
    }
    Item {
        id: middle
        anchors.fill: parent
    }
}
