import QtQuick
import Pontil.Ui

// A banner element of the plan (error, a kept file, local network, bundle
// notice).
Item {
    id: slot

    property var element
    signal actionTriggered

    implicitHeight: inner.implicitHeight

    readonly property var icons: ({
        "triangleAlert": Lucide.TriangleAlert,
        "wifi": Lucide.Wifi,
        "bellOff": Lucide.BellOff
    })

    Banner {
        id: inner
        width: slot.width
        icon: slot.element ? slot.icons[slot.element.icon] ?? Lucide.TriangleAlert : Lucide.TriangleAlert
        text: slot.element ? slot.element.text : ""
        actionLabel: slot.element ? slot.element.actionLabel : ""
        onActionTriggered: slot.actionTriggered()
    }
}
