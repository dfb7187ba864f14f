import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A request put to the user in the request window: the asking device's
// picture and name, what it asks (a pairing code or what it sends) and the
// two answers. No answer is the default, so a key typed into the window does
// not answer it.
Column {
    id: root

    property string deviceType
    property string name
    property string detail
    property string acceptText: "Accept"
    property string declineText: "Decline"

    signal accepted
    signal declined

    spacing: 10

    DeviceArt {
        anchors.horizontalCenter: parent.horizontalCenter
        type: root.deviceType
        baseWidth: 30
        screen: Theme.accent
    }
    Text {
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        text: root.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.primary
        font.pixelSize: 15
        font.bold: true
    }
    Text {
        objectName: "detail"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        visible: text.length > 0
        text: root.detail
        // A screen reader reads the pairing code out too.
        Accessible.role: Accessible.StaticText
        Accessible.name: root.detail
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.secondary
        font.pixelSize: 12
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10

        Repeater {
            model: [{
                    "text": root.declineText,
                    "accepts": false
                }, {
                    "text": root.acceptText,
                    "accepts": true
                }]

            T.Button {
                id: button
                required property var modelData

                objectName: modelData.accepts ? "accept" : "decline"
                text: modelData.text
                implicitWidth: 110
                implicitHeight: 28
                onClicked: modelData.accepts ? root.accepted() : root.declined()

                background: GlassSurface {
                    cornerRadius: 8
                    tint: button.modelData.accepts ? Theme.accent : undefined
                }
                contentItem: Text {
                    text: button.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: button.modelData.accepts ? Theme.onAccent : Theme.primary
                    font.pixelSize: 13
                }
            }
        }
    }
}
