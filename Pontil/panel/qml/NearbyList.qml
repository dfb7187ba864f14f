import QtQuick
import Pontil.Ui
import Pontil.Panel

// "Also nearby": one card per device id given, in that order, with its
// status, its PontDrop control when it takes offers, and Pair, Not now, a
// spinner or Show. A row that takes offers is also a drop target.
Column {
    id: root

    required property PanelSections sections
    property var deviceIds: []
    readonly property var rows: {
        root.sections.revision;
        return root.sections.nearbyRows(root.deviceIds);
    }

    spacing: 6

    SectionTitle {
        text: "Also nearby"
    }
    Repeater {
        model: root.rows

        Card {
            id: card
            required property var modelData
            property bool targeted: false

            objectName: "nearby-" + modelData.id
            width: root.width
            padding: 10
            scale: card.targeted ? 1.02 : 1

            Behavior on scale {
                NumberAnimation {
                    id: rowSpring
                    Component.onCompleted: Motion.spring(rowSpring, 0.25, 0.7)
                }
            }

            Row {
                width: parent.width
                spacing: 12

                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36
                    height: 36

                    RadarRings {
                        objectName: "radar"
                        anchors.centerIn: parent
                        visible: card.modelData.pulses
                        size: 36
                        pulsing: card.modelData.pulses
                        DeviceArt {
                            anchors.centerIn: parent
                            type: card.modelData.type
                            baseWidth: 10
                            screen: Theme.screen
                        }
                    }
                    DeviceArt {
                        anchors.centerIn: parent
                        visible: !card.modelData.pulses
                        type: card.modelData.type
                        baseWidth: 20
                        screen: Theme.screen
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 36 - trailing.width - 2 * parent.spacing
                    spacing: 1

                    Text {
                        width: parent.width
                        text: card.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.primary
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "status"
                        width: parent.width
                        text: card.modelData.status
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.secondary
                        font.pixelSize: 11
                    }
                }
                Row {
                    id: trailing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12

                    PontDropButton {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: card.modelData.droppable
                        sections: root.sections
                        deviceId: card.modelData.id
                        deviceName: card.modelData.name
                    }
                    SmallButton {
                        objectName: "action"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: card.modelData.actionTitle.length > 0
                        text: card.modelData.actionTitle
                        onClicked: root.sections.press(card.modelData.action, card.modelData.id)
                    }
                    BusySpinner {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: card.modelData.actionTitle.length === 0
                    }
                }
            }
            // The dashed outline of a drag over a row that takes offers.
            SurfaceShape {
                parent: card
                anchors.fill: parent
                cornerRadius: 14
                inset: 0.75
                fill: "transparent"
                strokeColor: Theme.accent
                strokeWidth: 1.5
                dashPattern: [5, 4]
                opacity: card.targeted ? 1 : 0
                Behavior on opacity {
                    NumberAnimation {
                        id: outlineSpring
                        Component.onCompleted: Motion.spring(outlineSpring, 0.25, 0.7)
                    }
                }
            }
            DropArea {
                parent: card
                anchors.fill: parent
                enabled: card.modelData.droppable
                keys: ["text/uri-list"]
                onEntered: drag => {
                    drag.accepted = root.sections.acceptsDrag(drag.urls);
                    card.targeted = drag.accepted;
                }
                onExited: card.targeted = false
                onDropped: drop => {
                    card.targeted = false;
                    root.sections.dropOnRow(drop.urls, card.modelData.id);
                    drop.accept(Qt.CopyAction);
                }
            }
        }
    }
}
