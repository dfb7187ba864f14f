import QtQuick
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Panel

// The focused device's card on the gold gradient: its drawing, the name
// line (a menu of the other paired devices in the dropdown style), the
// connection and signal chips, the notification and clipboard icons, and the
// battery ring. Drawn in the light scheme's colours whatever the appearance.
Item {
    id: root

    required property PanelBridge bridge
    property string deviceId
    // Off where the card is only a picture (the carousel's peek, the card
    // sliding out): its controls then take neither the keyboard nor clicks.
    property bool interactive: true
    readonly property var device: bridge.revision >= 0 ? bridge.device(deviceId) : ({})
    readonly property var colors: bridge.heroColors
    readonly property string ring: bridge.revision >= 0 ? bridge.ring(deviceId) : "none"
    readonly property string signalTooltip: bridge.revision >= 0 ? bridge.signalTooltip(deviceId) : ""
    readonly property string connectionTooltip: bridge.revision >= 0 ? bridge.connectionTooltip(deviceId) : ""
    readonly property int connectionIcon: bridge.revision >= 0 ? bridge.connectionIcon(deviceId) : Lucide.Wifi
    readonly property var statusIcons: bridge.revision >= 0 ? bridge.statusIcons(deviceId) : []

    implicitWidth: 310
    implicitHeight: row.implicitHeight + 32

    // The focused device can leave and another take its card under the
    // pointer: no control of the card takes a click or key for the guard
    // time after the device it shows changed.
    InputGuard {
        objectName: "inputGuard"
        // A picture of a card takes no press anyway.
        parent: root.interactive ? root : null
        opensWithWindow: true
        label: "device"
        key: root.deviceId
    }

    SurfaceShape {
        anchors.fill: parent
        cornerRadius: 14
        fill: Theme.gold
    }
    Row {
        id: row
        x: 16
        y: 16
        width: root.width - 32
        spacing: 12

        DeviceArt {
            id: art
            objectName: "heroArt"
            anchors.verticalCenter: parent.verticalCenter
            type: root.device.type ?? "phone"
            baseWidth: root.bridge.artWidth(root.deviceId)
            screen: root.colors.accent
        }
        // What the ring leaves, the ring at the card's trailing edge.
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - art.width - row.spacing - (battery.visible ? battery.width + row.spacing : 0)
            spacing: 6

            DeviceNameMenu {
                // The name alone may come to 6 points from the ring, where
                // the chips keep the row's spacing: a name that fits there
                // is not cut.
                width: parent.width + (battery.visible ? row.spacing - 6 : 0)
                bridge: root.bridge
                deviceId: root.deviceId
                colors: root.colors
            }
            FlowRow {
                objectName: "chips"
                width: parent.width
                spacing: 6
                lineSpacing: 6

                Rectangle {
                    id: connection
                    objectName: "connectionChip"
                    implicitWidth: connectionRow.implicitWidth + 18
                    implicitHeight: connectionRow.implicitHeight + 8
                    width: implicitWidth
                    height: implicitHeight
                    radius: height / 2
                    color: root.colors.okTint
                    Accessible.role: Accessible.StaticText
                    Accessible.name: tooltip
                    Accessible.description: tooltip
                    readonly property string tooltip: root.connectionTooltip

                    HoverHandler {
                        id: connectionHover
                    }
                    HoverTip {
                        text: connection.tooltip
                        hovered: connectionHover.hovered
                    }

                    Row {
                        id: connectionRow
                        anchors.centerIn: parent
                        spacing: 6

                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 7
                            height: 7
                            radius: 3.5
                            color: root.colors.ok
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Connected"
                            textFormat: Text.PlainText
                            color: root.colors.ok
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                        LucideIcon {
                            objectName: "connectionIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            icon: root.connectionIcon
                            size: 11
                            weight: Font.DemiBold
                            color: root.colors.ok
                        }
                    }
                }
                Rectangle {
                    id: signalChip
                    objectName: "signalChip"
                    visible: root.device.signal !== undefined && root.device.signal !== null
                    implicitWidth: bars.implicitWidth + 18
                    implicitHeight: bars.implicitHeight + 10
                    width: implicitWidth
                    height: implicitHeight
                    radius: height / 2
                    color: Qt.rgba(0, 0, 0, 0.08)
                    readonly property string tooltip: root.signalTooltip
                    Accessible.role: Accessible.StaticText
                    Accessible.name: tooltip
                    Accessible.description: tooltip

                    HoverHandler {
                        id: signalHover
                    }
                    HoverTip {
                        text: signalChip.tooltip
                        hovered: signalHover.hovered
                    }

                    SignalBars {
                        id: bars
                        anchors.centerIn: parent
                        size: 11
                        strength: root.device.signal ? root.device.signal.strength : 0
                        generation: root.device.signal ? root.device.signal.generation : ""
                        color: root.colors.primary
                    }
                }
            }
            Row {
                objectName: "statusIcons"
                visible: root.statusIcons.length > 0
                spacing: 6

                Repeater {
                    model: root.statusIcons

                    T.AbstractButton {
                        id: status
                        required property var modelData

                        objectName: modelData.switches ? "bell" : "clipboardIcon"
                        width: 24
                        height: 24
                        // The clipboard's is an indicator only; it stays
                        // enabled so that its tooltip shows on hover, but
                        // Tab passes it by.
                        readonly property bool acts: modelData.switches && root.interactive
                        readonly property string tooltip: modelData.tooltip
                        focusPolicy: acts ? Qt.StrongFocus : Qt.NoFocus
                        // An indicator reads as text, not as a button
                        // (Qt 6.4 reads a button as a button whatever role
                        // it is given): then its mark is what is read.
                        Accessible.ignored: !status.acts
                        Accessible.name: modelData.label
                        Accessible.description: tooltip
                        onClicked: {
                            if (status.acts)
                                root.bridge.toggleNotifications() // qmllint disable unqualified
                        }

                        Keys.onReturnPressed: status.clicked()
                        Keys.onEnterPressed: status.clicked()

                        FocusRing {
                            shown: status.visualFocus
                            cornerRadius: 12
                        }

                        background: Rectangle {
                            radius: 12
                            color: Qt.rgba(0, 0, 0, status.modelData.isOn ? 0.08 : 0.04)
                        }
                        HoverHandler {
                            id: statusHover
                        }
                        HoverTip {
                            text: status.tooltip
                            hovered: statusHover.hovered
                        }
                        contentItem: Item {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: status.modelData.label
                            Accessible.description: status.tooltip
                            Accessible.ignored: status.acts

                            LucideIcon {
                                anchors.centerIn: parent
                                icon: status.modelData.icon
                                size: 12
                                weight: Font.DemiBold
                                color: status.modelData.isOn ? Qt.alpha(root.colors.primary, 0.75) : Qt.alpha(root.colors.secondary, 0.6)
                            }
                        }
                    }
                }
            }
        }
        BatteryRing {
            id: battery
            objectName: "heroRing"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.ring !== "none"
            size: 40
            charge: root.ring === "charge" ? root.device.charge : undefined
            isCharging: root.ring === "charge" && root.device.isCharging
            textColor: root.colors.primary
            trackColor: root.colors.track
            okColor: root.colors.ok
            warnColor: root.colors.warn
        }
    }
}
