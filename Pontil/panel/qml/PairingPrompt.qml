import QtQuick
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Panel

// One pairing in progress: the two devices with the walking dots, a title
// and hint by who asked, the code, and a spinner (this computer asked) or
// "Not now" and "Pair". Return presses "Pair" only while the prompt has the
// focus the user gave it.
Column {
    id: root

    required property PanelBridge bridge
    property string deviceId
    readonly property var device: bridge.revision >= 0 ? bridge.device(deviceId) : ({})
    readonly property var face: bridge.revision >= 0 ? bridge.pairingFace(deviceId) : ({})
    readonly property bool waits: face.waits === true

    spacing: 18
    // In the waiting face there is no button to press.
    Keys.onReturnPressed: {
        if (!root.waits)
            pairButton.clicked();
    }
    Keys.onEnterPressed: {
        if (!root.waits)
            pairButton.clicked();
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 6
        spacing: 14

        DeviceArt {
            anchors.verticalCenter: parent.verticalCenter
            type: root.device.type ?? "phone"
            baseWidth: 36
            screen: Theme.accent
        }
        SignalDots {
            objectName: "signalDots"
            anchors.verticalCenter: parent.verticalCenter
        }
        LaptopArt {
            anchors.verticalCenter: parent.verticalCenter
            bodyWidth: 76
            screen: Theme.screen
        }
    }
    Column {
        width: root.width
        spacing: 6

        Text {
            objectName: "title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.face.title ?? ""
            textFormat: Text.PlainText
            color: Theme.primary
            font.pixelSize: 18
            font.bold: true
        }
        Text {
            objectName: "hint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.face.hint ?? ""
            textFormat: Text.PlainText
            color: Theme.secondary
            font.pixelSize: 12
        }
    }
    CodeDigits {
        objectName: "codeDigits"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: typeof root.device.code === "string"
        bridge: root.bridge
        code: root.device.code ?? ""
    }
    T.BusyIndicator {
        id: spinner
        objectName: "spinner"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.waits
        running: root.waits
        implicitWidth: 16
        implicitHeight: 16

        contentItem: Item {
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: Theme.track
            }
            Item {
                anchors.fill: parent

                Rectangle {
                    x: parent.width / 2 - 2
                    width: 4
                    height: 4
                    radius: 2
                    color: Theme.secondary
                }
                RotationAnimator on rotation  {
                    running: spinner.running && spinner.Window.visibility !== Window.Hidden
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                }
            }
        }
    }
    Row {
        objectName: "answers"
        width: root.width
        visible: !root.waits
        spacing: 8

        PillStyle {
            objectName: "notNow"
            width: (parent.width - parent.spacing) / 2
            text: "Not now"
            onClicked: root.bridge.notNow(root.deviceId)
        }
        PillStyle {
            id: pairButton
            objectName: "pair"
            width: (parent.width - parent.spacing) / 2
            prominent: true
            text: "Pair"
            enabled: !root.waits
            onClicked: root.bridge.pair(root.deviceId)
        }
    }
}
