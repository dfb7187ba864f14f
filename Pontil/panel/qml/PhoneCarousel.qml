import QtQuick
import Pontil.Ui
import Pontil.Panel

// The focused device's card with the next one peeking in at the trailing
// edge; a click on the peek focuses the next device, and the new row slides
// in from the trailing edge as the old one leaves towards the leading edge,
// on a spring. It draws 14 points past the width it takes.
Item {
    id: root

    required property PanelBridge bridge
    property string currentId
    property string nextId
    readonly property var next: bridge.revision >= 0 ? bridge.device(nextId) : ({})
    readonly property string peekLabel: "Show " + (next.name ?? "")

    implicitWidth: 346 - 14
    implicitHeight: current.implicitHeight

    // The peek shows the next device, which a device coming or going
    // changes: neither card takes a click or key for the guard time after
    // the devices it shows changed.
    InputGuard {
        objectName: "inputGuard"
        opensWithWindow: true
        label: "carousel"
        key: root.currentId + " " + root.nextId
    }

    Item {
        id: frame
        width: 346
        height: root.height
        clip: true

        Row {
            id: current
            objectName: "carouselRow"
            spacing: 8

            DeviceHero {
                width: 310
                bridge: root.bridge
                deviceId: root.currentId
            }
            PressStyle {
                id: peek
                objectName: "peek"
                width: 310
                Accessible.name: root.peekLabel
                Accessible.description: tooltip
                readonly property string tooltip: root.peekLabel
                onClicked: root.bridge.showNext()

                HoverHandler {
                    id: peekHover
                }
                HoverTip {
                    text: peek.tooltip
                    hovered: peekHover.hovered
                }

                contentItem: Item {
                    implicitWidth: 310
                    implicitHeight: current.children[0].implicitHeight

                    DeviceHero {
                        width: 310
                        opacity: 0.8
                        interactive: false
                        bridge: root.bridge
                        deviceId: root.nextId
                    }
                    LucideIcon {
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Lucide.ChevronRight
                        size: 12
                        weight: Font.DemiBold
                        color: Theme.secondary
                    }
                }
            }
        }
        // The former focused device's card while it leaves.
        DeviceHero {
            id: outgoing
            objectName: "outgoing"
            width: 310
            visible: false
            interactive: false
            bridge: root.bridge
            deviceId: root.outgoingId
        }
    }

    property string outgoingId
    property string shownId

    Component.onCompleted: shownId = currentId
    // A new focused device: the old card leaves towards the leading edge
    // fading out; the new row comes in from the trailing edge.
    onCurrentIdChanged: {
        if (shownId === "" || shownId === currentId) {
            shownId = currentId;
            return;
        }
        outgoingId = shownId;
        shownId = currentId;
        slide.restart();
    }

    ParallelAnimation {
        id: slide
        objectName: "slide"

        NumberAnimation {
            target: current
            property: "x"
            from: 346
            to: 0
            Component.onCompleted: Motion.spring(this, 0.42, 0.86)
        }
        NumberAnimation {
            target: outgoing
            property: "x"
            from: 0
            to: -310
            Component.onCompleted: Motion.spring(this, 0.42, 0.86)
        }
        NumberAnimation {
            target: outgoing
            property: "opacity"
            from: 1
            to: 0
            Component.onCompleted: Motion.spring(this, 0.42, 0.86)
        }
        onStarted: outgoing.visible = true
        onFinished: outgoing.visible = false
    }
}
