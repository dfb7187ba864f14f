import QtQuick
import Pontil.Ui
import Pontil.Media

// The previewed photo, fitted, zoomed and panned: a pinch (touchpad) or
// Ctrl+wheel zooms between 1 and 6, a drag pans only while zoomed in, a
// double click springs to 2.5 and back. The thumbnail fills in until the
// file is decoded, off the main thread.
Item {
    id: root

    property string preview
    property string placeholder
    property string photoId
    readonly property PhotoZoom zoom: zoom
    // Only a double click animates; a pinch or a drag follows the hand.
    property bool springing: false

    clip: true

    PhotoZoom {
        id: zoom
    }

    Item {
        id: picture
        width: root.width
        height: root.height
        objectName: "zoomedPicture"
        x: zoom.x
        y: zoom.y
        scale: zoom.zoom

        Behavior on scale {
            enabled: root.springing
            NumberAnimation {
                objectName: "zoomSpring"
                Component.onCompleted: Motion.spring(this, 0.3, 0.85)
            }
        }
        Behavior on x {
            enabled: root.springing
            NumberAnimation {
                Component.onCompleted: Motion.spring(this, 0.3, 0.85)
            }
        }
        Behavior on y {
            enabled: root.springing
            NumberAnimation {
                Component.onCompleted: Motion.spring(this, 0.3, 0.85)
            }
        }

        Image {
            anchors.fill: parent
            visible: full.status !== Image.Ready && root.placeholder !== ""
            source: root.placeholder
            fillMode: Image.PreserveAspectFit
        }
        Image {
            id: full
            objectName: "fullImage"
            anchors.fill: parent
            source: root.preview
            asynchronous: true
            fillMode: Image.PreserveAspectFit
        }
    }

    PinchHandler {
        target: null
        onUpdated: if (active) zoom.pinchChanged(activeScale)
        onActiveChanged: if (!active) zoom.pinchEnded()
    }
    DragHandler {
        target: null
        dragThreshold: 10
        onTranslationChanged: zoom.dragChanged(translation.x, translation.y)
        onActiveChanged: if (!active) zoom.dragEnded()
    }
    TapHandler {
        onDoubleTapped: {
            root.springing = true;
            zoom.doubleClick();
            root.springing = false;
        }
    }
    WheelHandler {
        acceptedModifiers: Qt.ControlModifier // qmllint disable
        onWheel: event => {
            zoom.pinchChanged(Math.pow(1.002, event.angleDelta.y));
            zoom.pinchEnded();
        }
    }
}
