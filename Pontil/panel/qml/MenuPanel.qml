import QtQuick
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Panel

// The menu panel: the plan's elements top to bottom, 360 wide, inset by 14
// and 12 apart, on the panel fill; the hosting window follows its height.
// The header and footer stay put; between them the middle is as tall as its
// cards unless the whole would not fit in `maxHeight` (the screen's work
// area), when the panel takes that height and the middle scrolls, by wheel
// and by keys, so that nothing is out of reach. The frame, the device cards
// and the sections are drawn here; every other element's card comes in
// through the card slot: the card registered for its kind (view.cards),
// bound to its feature's bridge. A kind nobody registered keeps its slot
// empty, taking no room.
GlassBackdrop {
    id: root

    required property MenuPanelView view
    // Off where the panel is drawn inside another window (renders).
    property bool fitsWindow: true
    // The tallest the panel may be; 0: no limit.
    property real maxHeight: 0
    // The height of everything laid out whole.
    readonly property real fullHeight: 28 + headerSlot.height + footerSlot.height
                                       + (stack.implicitHeight > 0 ? stack.implicitHeight + 24 : 12)
    readonly property bool scrolls: fullHeight > implicitHeight + 0.5

    signal closeRequested

    // Scrolls the middle back to its top, where each opening starts. The
    // keyboard's focus starts at the panel too: a control Tab reached before
    // it closed would otherwise take the focus back as the window is
    // activated and scroll the middle down to itself.
    function showTop() {
        root.held = false
        root.forceActiveFocus()
        middle.contentY = 0
    }
    // Scrolls the middle until the card of this kind shows whole (its top
    // first when it is taller than the middle).
    function reveal(kind) {
        for (let i = 0; i < stack.children.length; ++i) {
            const slot = stack.children[i]
            if (slot.objectName === "slot_" + kind && slot.visible)
                revealSpan(slot.y, slot.height)
        }
    }
    function revealSpan(top, height) {
        const room = middle.height
        let y = middle.contentY
        if (top + height > y + room)
            y = top + height - room
        if (top < y)
            y = top
        middle.contentY = Math.max(0, Math.min(y, middle.contentHeight - room))
    }
    function scrollBy(step) {
        const last = Math.max(0, middle.contentHeight - middle.height)
        middle.contentY = Math.max(0, Math.min(middle.contentY + step, last))
    }

    implicitWidth: 360
    implicitHeight: maxHeight > 0 ? Math.min(fullHeight, Math.floor(maxHeight)) : fullHeight
    width: 360
    height: implicitHeight
    // Keys no card took come here: they scroll the middle.
    focus: true

    Keys.onPressed: event => {
        if (!root.scrolls || event.modifiers !== Qt.NoModifier)
            return
        const page = Math.max(40, middle.height - 40)
        switch (event.key) {
        case Qt.Key_Down: root.scrollBy(40); break
        case Qt.Key_Up: root.scrollBy(-40); break
        case Qt.Key_PageDown: root.scrollBy(page); break
        case Qt.Key_PageUp: root.scrollBy(-page); break
        case Qt.Key_Home: root.showTop(); break
        case Qt.Key_End: root.scrollBy(middle.contentHeight); break
        default: return
        }
        event.accepted = true
    }

    // A control of the middle reached with Tab comes into view.
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: {
        if (root.holds(focusedItem)) {
            root.control = focusedItem
            root.held = true
        } else if (root.held) {
            settle.restart()
        }
        if (root.within(stack, focusedItem)) {
            const at = focusedItem.mapToItem(stack, 0, 0)
            revealSpan(at.y, focusedItem.height)
        }
    }

    // The keyboard's focus never falls to nowhere: when the control that
    // had it goes (Pair answered, its card replaced by the device's or by
    // the next request's), the card in its place takes it, once it has a
    // control; while only a waiting card stands there, the focus waits for
    // the device's.
    property Item control: null
    // A control of the panel had the focus since it opened.
    property bool held: false
    function holds(item) {
        return item !== root && root.within(root, item)
    }
    function settleFocus() {
        if (!root.held || !root.Window.active || root.holds(root.focusedItem))
            return
        // Moved away on purpose (a menu of its own opened), not fallen.
        if (root.control && root.control.visible && root.control.enabled && root.holds(root.control))
            return
        const slots = Array.from(stack.children).filter(slot => slot.visible)
        const device = slots.filter(slot => ["slot_hero", "slot_carousel", "slot_quickActions"].includes(slot.objectName))
        // A request that came in the answered one's place: its first control,
        // "Not now", so a Return pressed again cannot pair it. A waiting card
        // has none: the focus goes to the device's card, or waits for it.
        const pairing = slots.filter(slot => slot.objectName === "slot_pairing")
        for (const slot of pairing.length > 0 ? pairing.concat(device) : device.concat(slots)) {
            const next = slot.nextItemInFocusChain(true)
            if (next && slot !== next && root.within(slot, next)) {
                next.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }
    // Once the plan's cards have come and gone.
    Timer {
        id: settle
        interval: 0
        onTriggered: root.settleFocus()
    }
    function within(outer, item) {
        for (let at = item; at; at = at.parent)
            if (at === outer)
                return true
        return false
    }
    Connections {
        target: root.view
        function onChanged() {
            if (root.held && !root.holds(root.focusedItem))
                settle.restart()
        }
    }

    Shortcut {
        sequence: "Esc"
        onActivated: root.closeRequested()
    }
    Loader {
        anchors.fill: parent
        active: root.fitsWindow
        sourceComponent: WindowFitter {}
    }

    PanelSlot {
        id: headerSlot
        x: 14
        y: 14
        width: 332
        kind: "header"
        sourceComponent: header
    }

    Flickable {
        id: middle
        objectName: "panelScroll"
        y: headerSlot.y + headerSlot.height + 12
        width: root.width
        height: Math.max(0, footerSlot.y - 12 - y)
        contentWidth: width
        contentHeight: stack.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        interactive: root.scrolls
        clip: root.scrolls

        T.ScrollBar.vertical: T.ScrollBar {
            objectName: "panelScrollBar"
            policy: T.ScrollBar.AlwaysOn
            visible: root.scrolls
            implicitWidth: 8
            padding: 2

            contentItem: Rectangle {
                implicitWidth: 4
                radius: 2
                color: Theme.secondary
                opacity: 0.5
            }
        }

        Column {
            id: stack
            objectName: "panelStack"
            x: 14
            width: 332
            spacing: 12

            // qmllint disable unqualified
            Repeater {
                objectName: "panelSlots"
                model: root.view.keys
                delegate: PanelSlot {
                    required property string key
                    // This key's element of the current plan.
                    readonly property var element: root.view.elements.find(e => e.key === key) ?? ({})
                    // The header and footer have slots of their own.
                    readonly property bool framed: element.kind === "header" || element.kind === "footer"
                    width: stack.width
                    kind: framed ? "" : element.kind ?? ""
                    transition: element.transition ?? "standard"
                    card: root.view.cards[kind] ?? null
                    sourceComponent: card ? null : root.componentFor(kind)
                    elementData: element
                }
            }
        }
    }

    PanelSlot {
        id: footerSlot
        x: 14
        y: root.height - 14 - height
        width: 332
        kind: "footer"
        sourceComponent: footer
    }

    // qmllint enable unqualified
    function componentFor(kind) {
        switch (kind) {
        case "header": return header
        case "footer": return footer
        case "errorBanner":
        case "fileBanner":
        case "localNetworkBanner":
        case "bundleNotice": return banner
        case "pairing": return pairingCard
        case "searching": return searchingCard
        case "carousel": return carousel
        case "hero": return hero
        case "quickActions": return quickActions
        case "pontDropAsk": return askCard
        case "dropZone": return dropZone
        case "receivingBanner": return receivingBanner
        case "nearby": return nearbyList
        case "recent": return recentList
        }
        return null
    }

    // qmllint disable unqualified
    Component {
        id: header
        PanelHeader { view: root.view }
    }
    Component {
        id: footer
        PanelFooter {
            text: root.view.footerText
            onQuitClicked: root.view.trigger("quit")
        }
    }
    Component {
        id: banner
        PanelBanner {
            onActionTriggered: root.view.openLocalNetworkSettings()
        }
    }

    // The device cards; each reads its element through its slot (the
    // Loader it is made in).
    Component {
        id: pairingCard
        PairingCard {
            bridge: root.view.bridge
            deviceId: parent?.elementData?.deviceId ?? ""
        }
    }
    Component {
        id: searchingCard
        SearchingCard {
            bridge: root.view.bridge
            hasNearby: parent?.elementData?.hasNearby ?? false
        }
    }
    Component {
        id: carousel
        PhoneCarousel {
            bridge: root.view.bridge
            currentId: parent?.elementData?.deviceId ?? ""
            nextId: parent?.elementData?.otherId ?? ""
        }
    }
    Component {
        id: hero
        DeviceHero {
            bridge: root.view.bridge
            deviceId: parent?.elementData?.deviceId ?? ""
        }
    }
    Component {
        id: quickActions
        QuickActions {
            bridge: root.view.bridge
            deviceId: parent?.elementData?.deviceId ?? ""
        }
    }
    // The sections.
    Component {
        id: askCard
        PontDropAskCard { sections: root.view.sections }
    }
    Component {
        id: dropZone
        DropZone {
            sections: root.view.sections
            deviceId: parent?.elementData?.deviceId ?? ""
        }
    }
    Component {
        id: receivingBanner
        PontDropReceivingBanner { sections: root.view.sections }
    }
    Component {
        id: nearbyList
        NearbyList {
            sections: root.view.sections
            deviceIds: parent?.elementData?.nearbyIds ?? []
        }
    }
    Component {
        id: recentList
        RecentList { sections: root.view.sections }
    }
    // qmllint enable unqualified
}
