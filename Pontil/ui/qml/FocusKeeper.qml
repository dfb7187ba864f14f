import QtQuick
import Pontil.Ui

// Keeps the keyboard's focus where it was when a Repeater makes its items
// again (its model replaced, a button swapped for another): the item that
// had it is gone, so the new item of the same objectName takes it, else the
// first one, with the reason it had, so a ring stays a ring. Where the
// window did not hold the keyboard, the item only becomes the one the
// keyboard goes to when it comes back.
QtObject {
    id: keeper

    required property Repeater repeater

    // What the focused item had when it went: {name, reason, active}.
    property var lost: null

    function settle() {
        const items = [];
        for (let i = 0; i < keeper.repeater.count; ++i)
            items.push(keeper.repeater.itemAt(i));
        const gone = keeper.lost;
        keeper.lost = null;
        const target = items.find(item => item && item.objectName === gone.name) ?? items[0];
        if (!target)
            return;
        if (gone.active)
            target.forceActiveFocus(gone.reason);
        else
            target.focus = true;
    }

    property Connections watch: Connections {
        target: keeper.repeater

        function onItemRemoved(index, item) {
            if (item.activeFocus || item.focus)
                keeper.lost = {
                    name: item.objectName,
                    reason: item.focusReason ?? Qt.OtherFocusReason,
                    active: item.activeFocus
                };
        }
        function onItemAdded(index, item) {
            if (keeper.lost !== null && index === keeper.repeater.count - 1)
                keeper.settle();
        }
        function onCountChanged() {
            // None came in its place (the call ended).
            if (keeper.lost !== null && keeper.repeater.count === 0)
                keeper.lost = null;
        }
    }
}
