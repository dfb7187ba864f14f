import QtQuick
import Pontil.Ui
import Pontil.Panel

// One device of "Also nearby": its picture (in radar rings while an offer
// waits for it), name and status, the PontDrop control and Pair, Not now,
// a spinner or Show. A row that takes offers is a drop target with a dashed
// accent outline while files are dragged over it. `row` is one of
// PanelSections.nearbyRows.
Card {
    id: card

    property var row: ({})
    readonly property PanelSections sections: card.row.sections ?? null
    property bool targeted: false

    objectName: "nearby-" + card.row.id
    padding: 10
    scale: card.targeted ? 1.02 : 1

    Behavior on scale {
        NumberAnimation {
            Component.onCompleted: Motion.spring(this, 0.25, 0.7)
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
                visible: card.row.pulses === true
                size: 36
                pulsing: card.row.pulses === true
                DeviceArt {
                    anchors.centerIn: parent
                    type: card.row.type ?? ""
                    baseWidth: 10
                    screen: Theme.screen
                }
            }
            DeviceArt {
                anchors.centerIn: parent
                visible: card.row.pulses !== true
                type: card.row.type ?? ""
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
                text: card.row.name ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.primary
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "status"
                width: parent.width
                text: card.row.status ?? ""
                textFormat: Text.PlainText
                // A second line where the desktop's font is too wide for one.
                wrapMode: Text.Wrap
                maximumLineCount: 2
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
                visible: card.row.droppable === true
                sections: card.sections
                deviceId: card.row.id ?? ""
                deviceName: card.row.name ?? ""
            }
            SmallButton {
                objectName: "action"
                anchors.verticalCenter: parent.verticalCenter
                visible: (card.row.actionTitle ?? "").length > 0
                text: card.row.actionTitle ?? ""
                // Each row's button is told apart by its device, and reads
                // the row's status.
                Accessible.name: text + " " + (card.row.name ?? "")
                Accessible.description: card.row.status ?? ""
                onClicked: card.sections.press(card.row.action, card.row.id)
            }
            BusySpinner {
                anchors.verticalCenter: parent.verticalCenter
                visible: (card.row.actionTitle ?? "").length === 0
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
                Component.onCompleted: Motion.spring(this, 0.25, 0.7)
            }
        }
    }
    DropArea {
        parent: card
        anchors.fill: parent
        enabled: card.row.droppable === true
        keys: ["text/uri-list"]
        onEntered: drag => {
            drag.accepted = card.sections.acceptsDrag(drag.urls);
            card.targeted = drag.accepted;
        }
        onExited: card.targeted = false
        onDropped: drop => {
            card.targeted = false;
            card.sections.dropOnRow(drop.urls, card.row.id);
            drop.accept(Qt.CopyAction);
        }
    }
}
