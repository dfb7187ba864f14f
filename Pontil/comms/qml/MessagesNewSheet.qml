import QtQuick
import QtQuick.Controls
import Pontil.Ui
import Pontil.Comms

// "New message": a number from the address book or typed, the text, and
// "Send", which hands both to the store and closes whatever became of it.
Column {
    id: root

    required property MessagesBridge bridge
    readonly property bool canSend: root.bridge.canSendNew(recipient.number, message.text)

    // The sheet is done.
    signal finished

    function send() {
        if (!root.canSend)
            return;
        root.bridge.sendNew(recipient.number, message.text);
        root.finished();
    }

    objectName: "newMessageSheet"
    width: 320
    spacing: 14
    Component.onCompleted: recipient.focusField()

    Text {
        text: "New message"
        textFormat: Text.PlainText
        color: Theme.primary
        font.pixelSize: 16
        font.bold: true
    }
    MessagesContactField {
        id: recipient
        width: root.width
        bridge: root.bridge
    }
    ScrollView {
        id: messageScroll
        width: root.width
        // Three to six lines.
        height: Math.min(Math.max(message.contentHeight, metrics.height * 3), metrics.height * 6) + message.topPadding + message.bottomPadding

        TextArea {
            id: message
            objectName: "messageField"
            placeholderText: "Message"
            wrapMode: TextEdit.Wrap
            Accessible.name: "Message"
            // Return is the sheet's default button; Shift+Return breaks
            // the line.
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                    // Tab leaves the field for the next control instead of
                    // typing a tab.
                    const to = message.nextItemInFocusChain(event.key === Qt.Key_Tab);
                    if (to)
                        to.forceActiveFocus(Qt.TabFocusReason);
                    event.accepted = true;
                    return;
                }
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                        && !(event.modifiers & Qt.ShiftModifier)) {
                    event.accepted = true;
                    root.send();
                }
            }
        }
        FontMetrics {
            id: metrics
            font: message.font
        }
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        PushButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: root.finished()
        }
        PushButton {
            objectName: "sendNewButton"
            text: "Send"
            enabled: root.canSend
            onClicked: root.send()
        }
    }
}
