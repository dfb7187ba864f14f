import QtQuick
import Pontil.Ui

// The Notifications pane: mirroring the phones' notifications, sharing this
// computer's, and relaying phone notifications and calls to the computers.
Column {
    id: root

    property var model

    objectName: "notificationsPane"

    spacing: 18

    SettingsGroup {
        width: root.width

        SettingsRow {
            icon: Lucide.Bell
            title: "Show phone notifications"

            SettingsSwitch {
                objectName: "mirrorsNotifications"
                isOn: root.model.mirrorsNotifications
                onSwitched: on => root.model.mirrorsNotifications = on
            }
        }
        RowDivider {
            inset: 56
        }
        SettingsRow {
            icon: Lucide.Laptop
            title: "Share this computer's notifications"

            SettingsSwitch {
                objectName: "sharesNotifications"
                isOn: root.model.sharesNotifications
                onSwitched: on => root.model.sharesNotifications = on
            }
        }
        RowDivider {
            inset: 56
        }
        SettingsRow {
            icon: Lucide.BellRing
            title: "Share phone notifications and calls with my computers"

            SettingsSwitch {
                objectName: "relaysPhones"
                isOn: root.model.relaysPhones
                onSwitched: on => root.model.relaysPhones = on
            }
        }
    }
}
