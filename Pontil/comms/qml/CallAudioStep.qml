import QtQuick
import Pontil.Ui
import Pontil.Comms

// One numbered setup step on a card: its circle (grey, accent or green with
// a check), its title, and while active the hint, which slides in from the
// top and fades. Dimmed while pending.
Item {
    id: root

    required property CallAudioBridge bridge
    property int number: 1
    property string title
    // "pending", "active" or "done".
    property string stepState: "pending"
    property var hint: ({})
    readonly property bool active: root.stepState === "active"

    objectName: "callAudioStep" + number
    implicitHeight: stepRow.implicitHeight + 24
    opacity: root.stepState === "pending" ? 0.65 : 1

    GlassSurface {
        anchors.fill: parent
        cornerRadius: 14
    }
    Row {
        id: stepRow
        x: 12
        y: 12
        width: root.width - 24
        spacing: 12

        Rectangle {
            objectName: "callAudioStepCircle" + root.number
            width: 26
            height: 26
            radius: 13
            color: root.stepState === "done" ? Theme.ok : root.active ? Theme.accent : Theme.thumb

            Behavior on color {
                ColorAnimation {
                    duration: 250
                }
            }
            LucideIcon {
                anchors.centerIn: parent
                visible: root.stepState === "done"
                icon: Lucide.Check
                size: 11
                weight: Font.Bold
                color: "white"
            }
            Text {
                anchors.centerIn: parent
                visible: root.stepState !== "done"
                text: root.number
                color: root.active ? "white" : Theme.secondary
                font.pixelSize: 12
                font.weight: Font.Bold
            }
        }
        Column {
            width: stepRow.width - 38
            spacing: 8

            Text {
                topPadding: 4
                width: parent.width
                text: root.title
                textFormat: Text.PlainText
                color: root.stepState === "pending" ? Theme.secondary : Theme.primary
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Loader {
                id: detail
                width: parent.width
                // Built only while the step is active, and only with a hint.
                active: root.active && root.hint.step === root.number
                visible: active
                sourceComponent: CallAudioHint {
                    width: detail.width // qmllint disable unqualified
                    bridge: root.bridge // qmllint disable unqualified
                    hint: root.hint // qmllint disable unqualified
                }
                onLoaded: enter.restart()

                ParallelAnimation {
                    id: enter
                    NumberAnimation {
                        target: detail
                        property: "opacity"
                        from: 0
                        to: 1
                        duration: 250
                    }
                    NumberAnimation {
                        target: slide
                        property: "y"
                        from: -8
                        to: 0
                        duration: 250
                    }
                }
                transform: Translate {
                    id: slide
                }
            }
        }
    }
}
