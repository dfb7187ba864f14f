import QtQuick
import Pontil.Ui
import Pontil.Comms

// "Call from your phone": a number from the address book or typed, called
// through the primary phone; Return in the field calls.
Column {
    id: root

    required property MessagesBridge bridge
    readonly property bool canCall: root.bridge.canCallNumber(number.number)

    // The sheet is done.
    signal finished

    function call() {
        if (!root.canCall)
            return;
        root.bridge.call(number.number, number.name);
        root.finished();
    }

    objectName: "dialSheet"
    width: 280
    spacing: 14
    Component.onCompleted: number.focusField()

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Call from your phone"
        textFormat: Text.PlainText
        color: Theme.primary
        font.pixelSize: 16
        font.bold: true
    }
    MessagesContactField {
        id: number
        width: root.width
        bridge: root.bridge
        showsName: true
        fontSize: 18
        fontWeight: Font.Medium
        onSubmitted: root.call()
    }
    Item {
        width: root.width
        height: callButton.height
        PushButton {
            objectName: "cancelButton"
            anchors.left: parent.left
            text: "Cancel"
            onClicked: root.finished()
        }
        MessagesToolButton {
            id: callButton
            objectName: "dialButton"
            anchors.right: parent.right
            text: "Call"
            lucide: Lucide.Phone
            enabled: root.canCall
            onClicked: root.call()
        }
    }
}
