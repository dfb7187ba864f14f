import QtQuick
import Pontil.Ui
import Pontil.Panel

// "Recent": the five newest entries as rows on one card, dividers between
// them, and Clear. Relative times advance with the sections' 30-second
// clock. A click on a received file opens it; on any other row it shows
// the row in full or folds it again.
Column {
    id: root

    required property PanelSections sections
    readonly property var rows: {
        root.sections.revision;
        return root.sections.recentRows(root.sections.now);
    }
    // Rows shown in full, by entry id; a row that leaves the list forgets it.
    property var expanded: ({})

    spacing: 4

    function toggle(id) {
        const next = Object.assign({}, root.expanded);
        if (next[id])
            delete next[id];
        else
            next[id] = true;
        root.expanded = next;
    }

    Item {
        width: root.width
        height: clear.implicitHeight

        SectionTitle {
            anchors.verticalCenter: parent.verticalCenter
            text: "Recent"
        }
        PressStyle {
            id: clear
            objectName: "clear"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: "Clear"
            onClicked: root.sections.clearRecent()
            contentItem: Text {
                leftPadding: 4
                rightPadding: 4
                text: "Clear"
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.accent
            }
        }
    }
    Card {
        width: root.width
        padding: 4

        Column {
            width: parent.width

            Repeater {
                model: root.rows

                Column {
                    id: entry
                    required property var modelData
                    readonly property bool isExpanded: root.expanded[modelData.id] === true

                    objectName: "recent-" + modelData.id
                    width: parent.width

                    Item {
                        width: parent.width
                        height: line.implicitHeight + 14

                        MouseArea {
                            objectName: "rowArea"
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            hoverEnabled: true
                            onClicked: mouse => {
                                if (mouse.button === Qt.RightButton)
                                    menu.popupAt(mouse.x, mouse.y);
                                else if (entry.modelData.clickOpens)
                                    root.sections.openRecent(entry.modelData.id);
                                else
                                    root.toggle(entry.modelData.id);
                            }
                        }
                        Row {
                            id: line
                            x: 8
                            y: 7
                            width: parent.width - 16
                            spacing: 12

                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 34
                                height: 34
                                radius: 9
                                color: entry.modelData.failed ? Qt.rgba(Theme.warn.r, Theme.warn.g, Theme.warn.b, 0.15) : Theme.thumb

                                LucideIcon {
                                    objectName: "rowIcon"
                                    anchors.centerIn: parent
                                    icon: entry.modelData.icon
                                    size: 14
                                    weight: Font.Medium
                                    color: entry.modelData.failed ? Theme.warn : Theme.secondary
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: line.width - 34 - trailing.width - 2 * line.spacing
                                spacing: 1

                                Text {
                                    width: parent.width
                                    text: entry.modelData.title
                                    textFormat: Text.PlainText
                                    elide: entry.isExpanded ? Text.ElideNone : Text.ElideMiddle
                                    wrapMode: entry.isExpanded ? Text.WrapAnywhere : Text.NoWrap
                                    color: Theme.primary
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                }
                                Item {
                                    visible: entry.modelData.hasProgress
                                    width: parent.width
                                    height: 9

                                    Rectangle {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width
                                        height: 3
                                        radius: 1.5
                                        color: Theme.track
                                    }
                                    Rectangle {
                                        objectName: "bar"
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width * entry.modelData.fraction
                                        height: 3
                                        radius: 1.5
                                        color: Theme.accent
                                        Behavior on width {
                                            NumberAnimation {
                                                duration: 100
                                            }
                                        }
                                    }
                                }
                                Text {
                                    objectName: "subtitle"
                                    width: parent.width
                                    text: entry.modelData.subtitle
                                    textFormat: Text.PlainText
                                    elide: entry.isExpanded ? Text.ElideNone : Text.ElideRight
                                    wrapMode: entry.isExpanded ? Text.Wrap : Text.NoWrap
                                    color: Theme.secondary
                                    font.pixelSize: 11
                                }
                            }
                            Item {
                                id: trailing
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.max(trailingButton.visible ? trailingButton.implicitWidth : 0, percent.visible ? percent.implicitWidth : 0, spinner.visible ? spinner.implicitWidth : 0)
                                height: 20

                                PressStyle {
                                    id: trailingButton
                                    objectName: "trailingButton"
                                    anchors.centerIn: parent
                                    visible: entry.modelData.trailing === "show" || entry.modelData.trailing === "open"
                                    Accessible.role: Accessible.Button
                                    Accessible.name: entry.modelData.trailing === "show" ? "Show in Finder" : "Open"
                                    onClicked: entry.modelData.trailing === "show" ? root.sections.revealRecent(entry.modelData.id) : root.sections.openLink(entry.modelData.id)
                                    contentItem: Text {
                                        text: entry.modelData.trailing === "show" ? "Show" : "Open"
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        color: Theme.accent
                                    }
                                }
                                Text {
                                    id: percent
                                    objectName: "percent"
                                    anchors.centerIn: parent
                                    visible: entry.modelData.trailing === "percent"
                                    text: entry.modelData.percent
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: Theme.accent
                                }
                                BusySpinner {
                                    id: spinner
                                    anchors.centerIn: parent
                                    visible: entry.modelData.trailing === "spinner"
                                }
                            }
                        }
                        RecentMenu {
                            id: menu
                            sections: root.sections
                            entryId: entry.modelData.id
                            expanded: entry.isExpanded
                            onToggled: root.toggle(entry.modelData.id)
                        }
                    }
                    Rectangle {
                        objectName: "divider"
                        visible: entry.modelData.divider
                        x: 56
                        width: parent.width - 56
                        height: 1
                        color: Theme.border
                    }
                }
            }
        }
    }
}
