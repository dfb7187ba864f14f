import QtQuick
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Panel

// A recent row's context menu: Open and Show in Finder for a received
// file, then Show more or Show less; the entries and their titles are the
// presenter's.
T.Popup {
    id: root

    property PanelSections sections: null
    property string entryId
    property bool expanded: false
    readonly property var entries: root.visible && root.sections !== null ? root.sections.recentMenu(root.entryId, root.expanded) : []

    function popupAt(px, py) {
        root.x = px;
        root.y = py;
        root.open();
    }
    function title(command) {
        const found = root.entries.find(e => e.command === command);
        return found ? found.title : "";
    }
    function run(command) {
        root.close();
        if (command === "open")
            root.sections.openRecent(root.entryId);
        else if (command === "reveal")
            root.sections.revealRecent(root.entryId);
        else
            root.sections.toggleExpanded(root.entryId);
    }

    padding: 4
    implicitWidth: 160
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    background: GlassSurface {
        cornerRadius: 8
    }
    contentItem: Column {
        MenuEntry {
            objectName: "menuOpen"
            width: parent.width
            text: root.title("open")
            onClicked: root.run("open")
        }
        MenuEntry {
            objectName: "menuReveal"
            width: parent.width
            text: root.title("reveal")
            onClicked: root.run("reveal")
        }
        Item {
            visible: root.title("open").length > 0
            width: parent.width
            height: 9
            Rectangle {
                anchors.centerIn: parent
                width: parent.width - 8
                height: 1
                color: Theme.border
            }
        }
        MenuEntry {
            objectName: "menuToggle"
            width: parent.width
            text: root.title("toggle")
            onClicked: root.run("toggle")
        }
    }
}
