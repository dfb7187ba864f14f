import QtQuick
import Pontil.Ui

// One flat device picture drawn from shapes only: a body in Theme.device with
// continuous corners, a screen in `screen` inset by the same margin on every
// side, and under the body an optional neck and a capsule foot, stacked
// without gaps and centred across. PhoneArt, LaptopArt, DesktopArt and TvArt
// are this picture with their `drawing` set.
Item {
    id: root

    // The width of the body, in points.
    property real bodyWidth: 40
    property color screen: Theme.screen
    property alias drawing: geometry.drawing
    readonly property alias geometry: geometry

    implicitWidth: geometry.overallWidth
    implicitHeight: geometry.overallHeight

    ArtGeometry {
        id: geometry
        bodyWidth: root.bodyWidth
    }

    SurfaceShape {
        id: body
        x: (root.width - width) / 2
        width: geometry.bodyWidth
        height: geometry.bodyHeight
        cornerRadius: geometry.bodyRadius
        fill: Theme.device

        SurfaceShape {
            objectName: "screen"
            anchors.fill: parent
            anchors.margins: geometry.screenMargin
            cornerRadius: geometry.screenRadius
            fill: root.screen
        }
    }
    Rectangle {
        id: neck
        visible: geometry.neckHeight > 0
        x: (root.width - width) / 2
        y: body.height
        width: geometry.neckWidth
        height: geometry.neckHeight
        color: Theme.device
    }
    SurfaceShape {
        objectName: "foot"
        visible: geometry.footHeight > 0
        x: (root.width - width) / 2
        y: body.height + neck.height
        width: geometry.footWidth
        height: geometry.footHeight
        cornerRadius: height / 2
        fill: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b,
                      Theme.secondary.a * 0.45)
    }
}
