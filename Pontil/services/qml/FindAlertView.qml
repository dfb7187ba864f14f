import QtQuick
import Pontil.Ui
import Pontil.Services

// The find alert's content: the brand mark, the title and the phone's
// message, and the one button that answers it.
GlassBackdrop {
    id: root

    required property QuickFindAlert alert

    objectName: "findAlert"
    implicitWidth: 320
    implicitHeight: column.implicitHeight + 40
    // A screen reader meets the alert with the focus and reads its title
    // and message, as a sighted user reads them.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: root.alert.title
    Accessible.description: root.alert.message
    // The one button is the default: Return answers wherever the focus is,
    // and Escape closes the alert, which answers it as any closing does.
    focus: true
    Keys.onReturnPressed: root.alert.foundIt()
    Keys.onEnterPressed: root.alert.foundIt()
    Keys.onEscapePressed: root.alert.foundIt()
    // It takes the keyboard, but a key typed before the user has seen it
    // (meant for the window the user was in) does not answer it.
    InputGuard {
        objectName: "inputGuard"
    }

    Column {
        id: column
        x: 20
        y: 20
        width: root.width - 40
        spacing: 8

        PontilMark {
            width: 40
            height: 40
        }
        Text {
            objectName: "findAlertTitle"
            width: parent.width
            text: root.alert.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.primary
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "findAlertMessage"
            width: parent.width
            text: root.alert.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.primary
            font.pixelSize: 11
        }
        Item {
            width: parent.width
            height: button.implicitHeight + 8

            PushButton {
                id: button
                objectName: "findAlertButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                text: root.alert.button
                onClicked: root.alert.foundIt()
            }
        }
    }
}
