import QtQuick
import Pontil.Ui
import Pontil.Comms

// The hint under the active step: a spinner or the icon (the warning
// colour for a failure) beside the text, and its button when it has one.
Column {
    id: root

    required property CallAudioBridge bridge
    // {step, icon, text, button, action, busy, warning}.
    property var hint: ({})

    objectName: "callAudioHint"
    spacing: 10

    Row {
        width: root.width
        spacing: 8

        Item {
            width: 14
            height: 14

            CallAudioSpinner {
                anchors.centerIn: parent
                visible: root.hint.busy === true
            }
            LucideIcon {
                anchors.centerIn: parent
                visible: root.hint.busy !== true
                icon: root.hint.icon ?? 0
                size: 12
                weight: Font.DemiBold
                color: root.hint.warning ? Theme.warn : Theme.accent
            }
        }
        Text {
            objectName: "callAudioHintText"
            width: root.width - 22
            text: root.hint.text ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondary
            font.pixelSize: 12
        }
    }
    CallAudioButton {
        objectName: "callAudioHintButton"
        visible: (root.hint.button ?? "") !== ""
        text: root.hint.button ?? ""
        onClicked: root.bridge.run(root.hint.action)
    }
}
