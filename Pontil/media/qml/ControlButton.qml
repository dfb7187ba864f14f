import QtQuick
import Pontil.Ui

// The round icon button of the media cards: the icon (`glyph`) centred in a 30-point
// circle that fills with Theme.tint while the pointer is over it, primary
// when enabled and secondary at half opacity when not (then it ignores
// clicks). `clicked` is the action.
PressStyle {
    id: control

    property int glyph: Lucide.Play
    property real size: 13

    // Typing stays with the remote's touchpad.
    focusPolicy: Qt.NoFocus // qmllint disable
    implicitWidth: 30
    implicitHeight: 30
    Accessible.role: Accessible.Button

    contentItem: Item {
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: control.hovered ? Theme.tint : "transparent"
        }
        LucideIcon {
            anchors.centerIn: parent
            icon: control.glyph
            size: control.size
            weight: Font.DemiBold
            color: control.enabled ? Theme.primary : Theme.secondary
            opacity: control.enabled ? 1 : 0.5
        }
    }
}
