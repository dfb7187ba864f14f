import QtQuick
import Pontil.Ui
import Pontil.Panel

// The dashed area under a paired device: files dropped on it are sent to
// the device, a click opens the file chooser for it. A drag carrying local
// files changes text, icon, colours and scale; the pointer over it turns
// the dashed border to the accent.
PressStyle {
    id: root

    required property PanelSections sections
    property string deviceId
    property bool targeted: false
    readonly property bool hovering: root.hovered
    readonly property var look: root.sections.dropZoneLook(root.targeted, root.hovering)

    implicitHeight: 54
    Accessible.role: Accessible.Button
    Accessible.name: root.look.text
    onClicked: root.sections.chooseFiles(root.deviceId)

    // It sends to the focused device, which can change under the pointer:
    // it takes no click or key for the guard time after.
    InputGuard {
        objectName: "inputGuard"
        opensWithWindow: true
        label: "drop zone"
        key: root.deviceId
    }

    contentItem: Item {
        implicitHeight: 54
        scale: root.look.scale

        Behavior on scale {
            NumberAnimation {
                Component.onCompleted: Motion.spring(this, 0.25, 0.7)
            }
        }
        SurfaceShape {
            objectName: "zoneSurface"
            anchors.fill: parent
            cornerRadius: 14
            inset: 0.75
            fill: root.look.filled ? Theme.tint : "transparent"
            strokeColor: root.look.border === "accent" ? Theme.accent : Theme.dash
            strokeWidth: 1.5
            dashPattern: [5, 4]
        }
        Row {
            anchors.centerIn: parent
            spacing: 8

            LucideIcon {
                objectName: "zoneIcon"
                anchors.verticalCenter: parent.verticalCenter
                icon: root.look.icon
                size: 14
                weight: Font.DemiBold
                color: root.look.foreground === "accent" ? Theme.accent : Theme.secondary
            }
            Text {
                objectName: "zoneText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.look.text
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: root.look.foreground === "accent" ? Theme.accent : Theme.secondary
            }
        }
    }
    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: drag => {
            drag.accepted = root.sections.acceptsDrag(drag.urls);
            root.targeted = drag.accepted;
        }
        onExited: root.targeted = false
        onDropped: drop => {
            root.targeted = false;
            root.sections.dropOnZone(drop.urls, root.deviceId);
            drop.accept(Qt.CopyAction);
        }
    }
}
