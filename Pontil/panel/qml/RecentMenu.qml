import QtQuick
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Panel

// A recent row's context menu: Open and Show in Finder for a received
// file, then Show more or Show less.
T.Popup {
    id: root

    required property PanelSections sections
    property string entryId
    property bool expanded: false
    readonly property var entries: root.visible ? root.sections.recentMenu(root.entryId, root.expanded) : []

    signal toggled

    function popupAt(px, py) {
        root.x = px;
        root.y = py;
        root.open();
    }

    padding: 4
    implicitWidth: 160
    implicitHeight: list.implicitHeight + topPadding + bottomPadding
    background: GlassSurface {
        cornerRadius: 8
    }
    contentItem: Column {
        id: list

        Repeater {
            model: root.entries

            Item {
                id: item
                required property var modelData

                width: list.width
                height: modelData.command === "separator" ? 9 : 24

                Rectangle {
                    visible: item.modelData.command === "separator"
                    anchors.centerIn: parent
                    width: parent.width - 8
                    height: 1
                    color: Theme.border
                }
                PressStyle {
                    objectName: "menu-" + item.modelData.command
                    visible: item.modelData.command !== "separator"
                    anchors.fill: parent
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: item.modelData.title
                    onClicked: {
                        root.close();
                        if (item.modelData.command === "open")
                            root.sections.openRecent(root.entryId);
                        else if (item.modelData.command === "reveal")
                            root.sections.revealRecent(root.entryId);
                        else
                            root.toggled();
                    }
                    contentItem: Text {
                        leftPadding: 8
                        verticalAlignment: Text.AlignVCenter
                        text: item.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.primary
                    }
                }
            }
        }
    }
}
