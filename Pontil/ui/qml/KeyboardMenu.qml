import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A drop-down menu a keyboard and a screen reader can follow. It reads as a
// menu named by its title (Qt 6.4 does not read a menu's title, so the
// popup's own item carries it), its entries as menu items. Opened, it holds
// the keyboard on the entry at `startIndex` (Up and Down move, Return or
// Space chooses, Escape closes), ringed when the opener was; closed, where
// the keyboard fell to nowhere it goes back to the opener. The entries are
// MenuItems made by `entries`, a Repeater declared inside the menu.
T.Menu {
    id: menu

    // The button that opens the menu and takes the keyboard back.
    required property T.AbstractButton opener
    required property Repeater entries
    // The entry the keyboard starts on; the first where there is none.
    property int startIndex: 0

    property bool byKeyboard: false
    // The widest entry's width: the list's, and every entry's.
    property real widest: 0

    // Opened from the keyboard, the entries show their ring.
    function openFromOpener() {
        menu.byKeyboard = menu.opener.visualFocus;
        menu.open();
    }

    function measure() {
        let widest = 0;
        for (let i = 0; i < menu.entries.count; ++i)
            widest = Math.max(widest, menu.entries.itemAt(i)?.implicitWidth ?? 0);
        menu.widest = widest;
    }
    readonly property Connections sizes: Connections {
        target: menu.entries
        function onItemAdded() {
            menu.measure();
        }
        function onItemRemoved() {
            menu.measure();
        }
    }
    // The list replaced while open (a device renamed, another paired): the
    // keyboard stays on the same entry.
    readonly property FocusKeeper keeper: FocusKeeper {
        repeater: menu.entries
    }

    // The entries may all be made before the menu watches them.
    onAboutToShow: menu.measure()
    onOpened: {
        const first = menu.entries.itemAt(menu.startIndex) ?? menu.entries.itemAt(0);
        if (first)
            first.forceActiveFocus(menu.byKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason);
    }
    // Closed by Escape, a choice or a click elsewhere.
    onClosed: {
        const now = menu.opener.Window.activeFocusItem;
        if (!now || now === menu.opener.Window.contentItem)
            menu.opener.forceActiveFocus(menu.byKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason);
    }
    Component.onCompleted: menu.contentItem.parent.Accessible.name = Qt.binding(() => menu.title)

    padding: 4
    background: GlassSurface {
        cornerRadius: 8
    }
    implicitWidth: contentWidth + leftPadding + rightPadding
    implicitHeight: contentHeight + topPadding + bottomPadding

    // The menu's own list of its entries.
    contentItem: ListView {
        implicitWidth: menu.widest
        implicitHeight: contentHeight
        model: menu.contentModel
        // The menu's own current entry: left to itself, the list would make
        // its first entry current once it lays out, and the menu would move
        // the keyboard there.
        currentIndex: menu.currentIndex
        interactive: false
    }
}
