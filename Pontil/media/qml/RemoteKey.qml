import QtQuick
import Pontil.Ui

// One key of the TV remote: its icon (`glyph`) in a 40-point square (76 wide when
// `wide`) on a rounded rectangle of Theme.card with a Theme.border outline,
// or a borderless circle when `round`; Theme.tint while the pointer is over
// it. `help` is its tooltip; `label`, the name a screen reader reads, is the
// tooltip unless the key has none. `clicked` is the action.
PressStyle {
    id: key

    property int glyph: Lucide.Play
    property string help: ""
    property string label: help
    property bool round: false
    property bool wide: false

    // Tab reaches it; a click leaves the focus where it is (the touchpad).
    focusPolicy: Qt.TabFocus // qmllint disable
    ringRadius: key.round ? 20 : 12
    implicitWidth: wide ? 76 : 40
    implicitHeight: 40
    Accessible.role: Accessible.Button
    Accessible.name: key.label
    Accessible.description: help

    background: SurfaceShape {
        cornerRadius: key.round ? 20 : 12
        fill: key.hovered ? Theme.tint : (key.round ? "transparent" : Theme.card)
        strokeColor: key.round ? "transparent" : Theme.border
        strokeWidth: key.round ? 0 : 1
    }
    contentItem: Item {
        LucideIcon {
            anchors.centerIn: parent
            icon: key.glyph
            size: 15
            weight: Font.DemiBold
        }
    }
    HoverHandler {
        id: keyHover
    }
    HoverTip {
        text: key.help
        hovered: keyHover.hovered
    }
}
