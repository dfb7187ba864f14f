import QtQuick
import Pontil.Ui

// A connected device's picture: the picture for its `type` as the model
// names it ("desktop", "laptop", "phone", "tablet", "tv"), scaled from
// `baseWidth` so that different devices look about equally large beside each
// other (a tablet is a phone picture 1.4 times as large).
Item {
    id: root

    property string type
    property real baseWidth: 40
    property color screen: Theme.screen
    readonly property alias drawing: choice.drawing
    readonly property alias drawingWidth: choice.drawingWidth

    implicitWidth: picture.implicitWidth
    implicitHeight: picture.implicitHeight

    DeviceArtChoice {
        id: choice
        type: root.type
        baseWidth: root.baseWidth
    }
    DeviceDrawing {
        id: picture
        anchors.fill: parent
        drawing: choice.drawing
        bodyWidth: choice.drawingWidth
        screen: root.screen
    }
}
