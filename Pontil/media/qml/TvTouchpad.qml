import QtQuick
import Pontil.Ui
import Pontil.Media

// The remote's touchpad: a click captures the pointer, whose moves, clicks
// and secondary clicks then go to the TV; the wheel and typing go to the TV
// either way. The border and the first line say whether it captures.
Item {
    id: root

    required property TvRemoteBridge remote
    readonly property bool holding: remote.holding

    implicitHeight: 190

    SurfaceShape {
        anchors.fill: parent
        cornerRadius: 14
        fill: Theme.card
        strokeColor: root.holding ? Theme.accent : Theme.border
        strokeWidth: root.holding ? 2 : 1
    }
    TouchpadSurface {
        id: surface
        objectName: "touchpad"
        anchors.fill: parent
        remote: root.remote
        focus: true
        Accessible.role: Accessible.Pane
        Accessible.name: root.remote.padLabel

        FocusRing {
            shown: surface.tabbedTo
            cornerRadius: 14
        }
    }
    Column {
        anchors.centerIn: parent
        spacing: 8
        LucideIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: Lucide.MousePointer2
            size: 22
            weight: Font.Light
            color: Theme.accent
        }
        Text {
            objectName: "padLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.remote.padLabel
            textFormat: Text.PlainText
            color: Theme.primary
            font.pixelSize: 12
            font.weight: Font.Medium
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Your typing goes to the TV"
            textFormat: Text.PlainText
            color: Theme.secondary
            font.pixelSize: 11
        }
    }
}
