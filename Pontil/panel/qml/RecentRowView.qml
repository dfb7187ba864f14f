import QtQuick
import Pontil.Ui
import Pontil.Panel

// One recent entry: icon, title, progress bar while a transfer runs, the
// detail line and the trailing control, then a divider unless it is the
// last row. A click opens a received file and expands or folds any other
// row; the right button opens its context menu. `row` is one of
// PanelSections.recentRows.
Column {
    id: entry

    property var row: ({})
    readonly property PanelSections sections: entry.row.sections ?? null
    readonly property bool isExpanded: entry.row.expanded === true
    // The trailing button's word, or empty when the row has none.
    readonly property string buttonText: entry.row.trailing === "show" ? "Show" : entry.row.trailing === "open" ? "Open" : entry.row.trailing === "tryAgain" ? "Try again" : entry.row.trailing === "sendAgain" ? "Send again" : ""

    objectName: "recent-" + entry.row.id

    Item {
        objectName: "rowBody"
        width: entry.width
        height: line.implicitHeight + 14
        Accessible.role: Accessible.Button
        Accessible.name: entry.row.title ?? ""
        Accessible.description: entry.row.tooltip ?? ""

        MouseArea {
            id: area
            objectName: "rowArea"
            anchors.fill: parent
            hoverEnabled: true
            // Left and right (Qt 6.4's qmllint has no type for the button
            // flags).
            Component.onCompleted: area.acceptedButtons = 3
            onClicked: mouse => {
                if (mouse.button === 2)
                    menu.popupAt(mouse.x, mouse.y);
                else if (entry.row.clickOpens)
                    entry.sections.openRecent(entry.row.id);
                else
                    entry.sections.toggleExpanded(entry.row.id);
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
                color: entry.row.failed ? Qt.rgba(Theme.warn.r, Theme.warn.g, Theme.warn.b, 0.15) : Theme.thumb

                LucideIcon {
                    objectName: "rowIcon"
                    anchors.centerIn: parent
                    icon: entry.row.icon ?? Lucide.File
                    size: 14
                    weight: Font.Medium
                    color: entry.row.failed ? Theme.warn : Theme.secondary
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: line.width - 34 - trailing.width - 2 * line.spacing
                spacing: 1

                Text {
                    width: parent.width
                    text: entry.row.title ?? ""
                    textFormat: Text.PlainText
                    elide: entry.isExpanded ? Text.ElideNone : Text.ElideMiddle
                    wrapMode: entry.isExpanded ? Text.WrapAnywhere : Text.NoWrap
                    color: Theme.primary
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
                Item {
                    visible: entry.row.hasProgress === true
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
                        width: parent.width * (entry.row.fraction ?? 0)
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
                    text: entry.row.subtitle ?? ""
                    // Why a transfer stopped reaches a screen reader too.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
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
                width: Math.max(link.visible ? link.implicitWidth : 0, percent.visible ? percent.implicitWidth : 0, spinner.visible ? spinner.implicitWidth : 0)
                height: 20

                PressStyle {
                    id: link
                    objectName: "trailingButton"
                    anchors.centerIn: parent
                    visible: entry.buttonText !== ""
                    text: entry.buttonText
                    Accessible.role: Accessible.Button
                    Accessible.name: entry.row.trailing === "show" ? "Show in Files" : entry.buttonText
                    Accessible.description: showTip.text
                    onClicked: {
                        if (entry.row.trailing === "show")
                            entry.sections.revealRecent(entry.row.id);
                        else if (entry.row.trailing === "tryAgain" || entry.row.trailing === "sendAgain")
                            entry.sections.tryAgain(entry.row.id);
                        else
                            entry.sections.openLink(entry.row.id);
                    }
                    HoverHandler {
                        id: linkHover
                    }
                    HoverTip {
                        id: showTip
                        // "Show" has a tooltip; "Open", "Try again" and "Send again" have none.
                        text: entry.row.trailing === "show" ? "Show in Files" : ""
                        hovered: linkHover.hovered
                    }
                    contentItem: Text {
                        text: entry.buttonText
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
                    visible: entry.row.trailing === "percent"
                    text: entry.row.percent ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.accent
                }
                BusySpinner {
                    id: spinner
                    anchors.centerIn: parent
                    visible: entry.row.trailing === "spinner"
                }
            }
        }
        RecentMenu {
            id: menu
            sections: entry.sections
            entryId: entry.row.id ?? ""
            expanded: entry.isExpanded
        }
        // The row's own handler sees the pointer over its mouse area and
        // buttons alike; over the trailing button only the button's tip
        // shows.
        HoverHandler {
            id: rowHover
        }
        HoverTip {
            id: rowTip
            text: entry.row.tooltip ?? ""
            hovered: rowHover.hovered && !linkHover.hovered
        }
    }
    Rectangle {
        objectName: "divider"
        visible: entry.row.divider === true
        x: 56
        width: entry.width - 56
        height: 1
        color: Theme.border
    }
}
