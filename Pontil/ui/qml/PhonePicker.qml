import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// The windows' toolbar menu of paired devices, titled with the focused one
// ("Phone" when none is offered); hidden below two. The window's bridge
// gives the devices and the title and takes the toggles: turning a device
// on focuses it; turning the focused one off does nothing. Open, the menu
// holds the keyboard on its entries (the checked one first; Up and Down
// move, Return or Space chooses and closes); closed, it gives the keyboard
// back to the button.
Item {
    id: root

    // The offered devices, {id, name, isOn} each, in order.
    property var offered: []
    property string title
    readonly property string tooltip: "Choose the phone to show"

    // A device's entry was turned on or off.
    signal toggled(string id, bool on)

    visible: offered.length >= 2
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    T.AbstractButton {
        id: button
        objectName: "pickerButton"
        implicitWidth: implicitContentWidth + 12
        implicitHeight: 26
        onClicked: {
            // Opened from the keyboard, the entries show their ring.
            phoneMenu.byKeyboard = button.visualFocus;
            phoneMenu.open();
        }
        Accessible.name: root.title
        Accessible.description: root.tooltip
        // Return opens the menu as Space does.
        Keys.onReturnPressed: button.clicked()
        Keys.onEnterPressed: button.clicked()

        FocusRing {
            shown: button.visualFocus
        }

        contentItem: Item {
            implicitWidth: children[0].implicitWidth
            LucideLabel {
                anchors.centerIn: parent
                text: root.title
                icon: Lucide.Smartphone
                size: 14
            }
        }
        background: GlassSurface {
            cornerRadius: 6
        }

        HoverHandler {
            id: buttonHover
        }
        HoverTip {
            text: root.tooltip
            hovered: buttonHover.hovered
        }
    }
    // A menu for a screen reader too: the popup reads as one, named for
    // what it chooses, its entries as menu items, checked or not.
    T.Menu {
        id: phoneMenu
        objectName: "pickerMenu"
        y: button.height
        padding: 4

        property bool byKeyboard: false
        // The list replaced while open (a device renamed, another paired):
        // the keyboard stays on the same device's entry.
        readonly property FocusKeeper keeper: FocusKeeper {
            repeater: entries
        }

        onOpened: {
            let first = entries.itemAt(0);
            for (let i = 0; i < entries.count; ++i)
                if (entries.itemAt(i).isOn)
                    first = entries.itemAt(i);
            if (first)
                first.forceActiveFocus(phoneMenu.byKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason);
        }
        // Closed by Escape, a choice or a click elsewhere: where the keyboard
        // fell to nowhere, it goes back to the button, ringed as it was when
        // the menu opened.
        onClosed: {
            const now = root.Window.activeFocusItem;
            if (!now || now === root.Window.contentItem)
                button.forceActiveFocus(phoneMenu.byKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason);
        }
        // The popup's own item is what a screen reader meets (Qt 6.4 does
        // not read a menu's title).
        Component.onCompleted: phoneMenu.contentItem.parent.Accessible.name = root.tooltip

        background: GlassSurface {
            cornerRadius: 8
        }
        implicitWidth: contentWidth + leftPadding + rightPadding
        implicitHeight: contentHeight + topPadding + bottomPadding

        // The menu's own list of its entries.
        contentItem: ListView {
            implicitWidth: entries.widest
            implicitHeight: contentHeight
            model: phoneMenu.contentModel
            // The menu's own current entry: left to itself, the list would
            // make its first entry current once it lays out, and the menu
            // would move the keyboard there.
            currentIndex: phoneMenu.currentIndex
            interactive: false
        }

        Repeater {
            id: entries
            model: root.offered
            // The widest entry's width: the list's, and every entry's.
            property real widest: 0
            function measure() {
                let widest = 0;
                for (let i = 0; i < entries.count; ++i)
                    widest = Math.max(widest, entries.itemAt(i)?.implicitWidth ?? 0);
                entries.widest = widest;
            }
            onItemAdded: entries.measure()
            onItemRemoved: entries.measure()

            T.MenuItem {
                id: item
                required property var modelData
                // Not the button's `checked`, which a click would flip: a
                // click only asks, and the focused device stays on.
                readonly property bool isOn: modelData.isOn

                objectName: "toggle_" + modelData.id
                text: modelData.name
                implicitWidth: Math.max(180, implicitContentWidth + 30)
                implicitHeight: 24
                hoverEnabled: true
                Accessible.name: item.text
                Accessible.checkable: true
                Accessible.checked: item.isOn
                // Closed before it asks: the list the answer makes comes
                // with the keyboard back on the button.
                onTriggered: {
                    phoneMenu.close(); // qmllint disable unqualified
                    root.toggled(modelData.id, !item.isOn); // qmllint disable unqualified
                }

                FocusRing {
                    shown: item.visualFocus
                    cornerRadius: 4
                }

                contentItem: Text {
                    leftPadding: 24
                    text: item.text
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    color: item.hovered ? Theme.onAccent : Theme.primary
                    font.pixelSize: 13
                }
                indicator: LucideIcon {
                    x: 6
                    y: 6
                    visible: item.isOn
                    icon: Lucide.Check
                    size: 12
                    color: item.hovered ? Theme.onAccent : Theme.primary
                }
                background: Rectangle {
                    color: item.hovered ? Theme.accent : "transparent"
                    radius: 4
                }
            }
        }
    }
}
