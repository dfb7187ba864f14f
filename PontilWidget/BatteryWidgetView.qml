import QtQuick
import Pontil.Ui
import Pontil.Widget

// One drawing of the battery widget on the flat card surface: no phone
// yet, the first phone large (small family), or a ring and up to three rows
// (medium family). `phones` holds what the program worked out for each
// phone; a click anywhere asks Pontil to open or close its panel.
Rectangle {
    id: root

    // "noPhone", "small" or "medium".
    property string view: "noPhone"
    property var phones: []

    signal activated

    color: Theme.card
    border.color: Theme.border
    border.width: 1

    NoPhone {
        objectName: "noPhone"
        anchors.fill: parent
        anchors.margins: 14
        visible: root.view === "noPhone"
    }
    SmallBattery {
        objectName: "small"
        anchors.fill: parent
        anchors.margins: 14
        visible: root.view === "small"
        phone: root.view === "small" ? root.phones[0] : null
    }
    MediumBattery {
        objectName: "medium"
        anchors.fill: parent
        anchors.margins: 14
        visible: root.view === "medium"
        phones: root.view === "medium" ? root.phones : []
    }
    MouseArea {
        anchors.fill: parent
        onClicked: root.activated()
    }
}
