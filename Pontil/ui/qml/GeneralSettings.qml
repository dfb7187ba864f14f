import QtQuick
import Pontil.Ui

// The General pane: opening at login, how the panel switches devices, and
// the global shortcuts with their keys. `model` is the application model's
// adapter; every row reads it and writes back to it.
Column {
    id: root

    property var model

    objectName: "generalPane"

    spacing: 18

    SettingsGroup {
        width: root.width

        SettingsRow {
            icon: Lucide.Zap
            title: "Open at login"

            SettingsSwitch {
                objectName: "opensAtLogin"
                isOn: root.model.opensAtLogin
                onSwitched: on => root.model.opensAtLogin = on
            }
        }
        RowDivider {
            inset: 56
        }
        SettingsRow {
            id: switcherRow
            icon: Lucide.Smartphone
            title: "Switch devices with"

            // A segmented picker, one segment per style; a screen reader
            // reads the segments as a group named by the row.
            Rectangle {
                objectName: "switcherStyle"
                width: segments.implicitWidth + 4
                height: 22
                radius: 6
                color: Theme.track

                Accessible.role: Accessible.Grouping
                Accessible.name: switcherRow.title

                Row {
                    id: segments
                    x: 2
                    y: 2

                    Repeater {
                        model: [{
                                "raw": "carousel",
                                "title": "Card carousel"
                            }, {
                                "raw": "row",
                                "title": "Dropdown"
                            }]

                        SegmentButton {
                            required property var modelData
                            // Qt 6.4's qmllint does not follow ids into a
                            // delegate.
                            // qmllint disable unqualified
                            isSelected: root.model.switcherStyle === modelData.raw
                            onChoose: root.model.switcherStyle = modelData.raw
                            // qmllint enable unqualified

                            objectName: "segment-" + modelData.raw
                            title: modelData.title
                        }
                    }
                }
            }
        }
    }
    SettingsGroup {
        width: root.width
        title: "Keyboard shortcuts"

        SettingsRow {
            icon: Lucide.Keyboard
            title: "Use shortcuts"

            SettingsSwitch {
                objectName: "usesShortcuts"
                isOn: root.model.usesShortcuts
                onSwitched: on => root.model.usesShortcuts = on
            }
        }
        RowDivider {
            inset: 56
        }
        // Shown either way, dimmed while the shortcuts are off; they take
        // no clicks.
        Repeater {
            model: root.model.shortcuts

            Item {
                id: line
                required property var modelData

                // Another program holds the key, so pressing it does nothing here.
                readonly property bool held: line.modelData.available === false

                objectName: "shortcutLine"
                width: parent.width
                height: Math.max(lineTexts.implicitHeight, caps.implicitHeight) + 14
                // qmllint disable unqualified
                opacity: root.model.shortcutOpacity
                // qmllint enable unqualified
                Accessible.role: Accessible.StaticText
                Accessible.name: line.modelData.title + (line.held ? ", " + heldNote.text : "")
                Accessible.description: caps.spoken

                Column {
                    id: lineTexts
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, line.width - 28 - caps.width - 8)

                    Text {
                        width: parent.width
                        text: line.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.primary
                        font.pixelSize: 12
                    }
                    Text {
                        id: heldNote
                        objectName: "shortcutHeld"
                        visible: line.held
                        width: parent.width
                        text: "Unavailable: another program uses this shortcut"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.secondary
                        font.pixelSize: 11
                    }
                }
                KeyCaps {
                    id: caps
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: line.held ? 0.4 : 1
                    symbol: line.modelData.symbol
                }
            }
        }
    }
}
