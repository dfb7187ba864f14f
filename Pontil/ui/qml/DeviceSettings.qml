import QtQuick
import Pontil.Ui

// The Devices pane: the connected, paired devices, each with "Unpair", or a
// card saying there are none.
Column {
    id: root

    property var model

    objectName: "devicesPane"
    readonly property var devices: root.model.settingsDevices

    spacing: 18

    Card {
        objectName: "noDevices"
        visible: root.devices.length === 0
        width: root.width
        padding: 14

        Column {
            width: parent.width
            topPadding: 40
            bottomPadding: 40
            spacing: 10

            LucideIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: Lucide.Radar
                size: 30
                color: Theme.accent
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "No paired devices"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                color: Theme.primary
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
    }
    SettingsGroup {
        objectName: "deviceList"
        visible: root.devices.length > 0
        width: root.width

        // A device that comes or goes moves the rows: the Unpair now under
        // the pointer or the keys (the next device's, after an Unpair) takes
        // no click, key or repeat of a key held down for the guard time, so
        // a double-click, Return twice or Return held unpairs one device.
        InputGuard {
            objectName: "inputGuard"
            key: root.devices.map(device => device.id).join("\n")
        }
        Repeater {
            id: rows

            // The rows are made again whenever the list changes: the row
            // now where the focused one was (the next device after an
            // Unpair, the previous one where it was the last) takes the
            // keyboard, so it never falls to nowhere. The row itself, not
            // its Unpair: a Return typed again to see whether the first
            // took, however late, unpairs no second device; Tab reaches its
            // Unpair.
            property var lost: null

            function settle() {
                const gone = rows.lost;
                rows.lost = null;
                if (gone === null || rows.count === 0)
                    return;
                const entry = rows.itemAt(Math.min(gone.index, rows.count - 1));
                const row = entry ? entry.focusRow : null;
                if (!row)
                    return;
                if (gone.active)
                    row.forceActiveFocus(gone.reason);
                else
                    row.focus = true;
            }

            model: root.devices
            onItemRemoved: (index, item) => {
                for (const held of [item.unpairButton, item.focusRow]) {
                    if (held && (held.activeFocus || held.focus)) {
                        rows.lost = {
                            index: index,
                            reason: held.focusReason ?? Qt.TabFocusReason,
                            active: held.activeFocus
                        };
                        Qt.callLater(rows.settle);
                        return;
                    }
                }
            }

            Column {
                id: entry
                required property var modelData

                objectName: "device-" + modelData.id
                width: parent.width
                readonly property Item unpairButton: unpair
                readonly property Item focusRow: line

                RowDivider {
                    objectName: "deviceDivider"
                    visible: entry.modelData.dividerBefore
                    inset: 56
                }
                SettingsRow {
                    id: line
                    objectName: "deviceRow"
                    icon: entry.modelData.icon
                    title: entry.modelData.name
                    detail: entry.modelData.kind
                    // Takes the keyboard only when handed it after an
                    // Unpair; Tab passes it by, and from it goes on to its
                    // Unpair.
                    Keys.onTabPressed: unpair.forceActiveFocus(Qt.TabFocusReason)
                    Accessible.role: Accessible.ListItem
                    Accessible.name: entry.modelData.name
                    Accessible.description: entry.modelData.kind

                    FocusRing {
                        parent: line
                        shown: line.activeFocus
                    }
                    PushButton {
                        id: unpair
                        objectName: "unpair"
                        text: "Unpair"
                        // Each device's button is told apart by its name.
                        Accessible.name: text + " " + entry.modelData.name
                        Accessible.description: entry.modelData.kind
                        // Qt 6.4's qmllint does not follow ids into a
                        // delegate.
                        // qmllint disable unqualified
                        onClicked: root.model.unpair(entry.modelData.id)
                        // qmllint enable unqualified
                    }
                }
            }
        }
    }
}
