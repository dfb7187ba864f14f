import QtQuick

// A feature's card as the panel's tests register it: it shows its bridge's
// line and the element it was placed for, and a click goes to the bridge.
Rectangle {
    id: card

    required property QtObject bridge
    property var element: ({})

    objectName: "featureCard"
    implicitWidth: 332
    implicitHeight: 40
    color: "#3CC8FF"

    Text {
        objectName: "featureLine"
        anchors.centerIn: parent
        text: card.bridge.line + (card.element.deviceId ? " " + card.element.deviceId : "")
    }
    MouseArea {
        anchors.fill: parent
        onClicked: card.bridge.press()
    }
}
