import QtQuick
import Pontil.Ui
import Pontil.Panel

// The menu panel: the plan's elements top to bottom, 360 wide, inset by 14
// and 12 apart, on the panel fill; the hosting window follows its height.
// The frame, the device cards and the sections are drawn here; every other
// element's card comes in through the card slot: the card registered for
// its kind (view.cards), bound to its feature's bridge. A kind nobody
// registered keeps its slot empty, taking no room.
GlassBackdrop {
    id: root

    required property MenuPanelView view
    // Off where the panel is drawn inside another window (renders).
    property bool fitsWindow: true

    signal closeRequested

    implicitWidth: 360
    implicitHeight: stack.implicitHeight + 28
    width: 360
    height: implicitHeight

    Shortcut {
        sequence: "Esc"
        onActivated: root.closeRequested()
    }
    Loader {
        anchors.fill: parent
        active: root.fitsWindow
        sourceComponent: WindowFitter {}
    }

    Column {
        id: stack
        objectName: "panelStack"
        x: 14
        y: 14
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
                width: stack.width
                kind: element.kind ?? ""
                transition: element.transition ?? "standard"
                card: root.view.cards[kind] ?? null
                sourceComponent: card ? null : root.componentFor(kind)
                elementData: element
            }
        }
    }

    // qmllint enable unqualified
    function componentFor(kind) {
        switch (kind) {
        case "header": return header
        case "footer": return footer
        case "errorBanner":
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
