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

    Repeater {
        model: 3

        Rectangle {
            id: ring
            required property int index

            objectName: "ring" + index
            anchors.centerIn: parent
            width: root.size / 2
            height: root.size / 2
            radius: width / 2
            color: "transparent"
            border.width: 1.5
            border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)
            Accessible.ignored: true

            SequentialAnimation {
                running: root.pulsing && root.visible
                PauseAnimation {
                    duration: 800 * ring.index
                }
                ParallelAnimation {
                    loops: Animation.Infinite
                    NumberAnimation {
                        id: grow
                        target: ring
                        property: "scale"
                        from: 1
                        to: 2
                        duration: 2400
                        Component.onCompleted: Motion.easeOut(grow)
                    }
                    NumberAnimation {
                        id: fade
                        target: ring
                        property: "opacity"
                        from: 1
                        to: 0
                        duration: 2400
                        Component.onCompleted: Motion.easeOut(fade)
                    }
                }
            }
        }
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
