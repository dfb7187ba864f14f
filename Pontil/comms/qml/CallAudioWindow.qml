import QtQuick
import Pontil.Ui
import Pontil.Comms

// The call-audio window: the hero, the three setup steps with the hint of
// the active one, and the switch that turns call audio on. Asks the phone
// for a fresh status each time the window shows.
Item {
    id: root

    // The application model (ModelAdapter), from the window scene.
    property QtObject model
    readonly property alias audio: audioBridge

    objectName: "callAudioWindow"
    implicitWidth: 480
    implicitHeight: 600
    width: 480
    height: 600

    CallAudioBridge {
        id: audioBridge
        model: root.model
    }

    // Once per showing, reopening included.
    readonly property bool shown: root.Window.window ? root.Window.window.visible : false
    onShownChanged: {
        if (root.shown)
            audioBridge.refresh()
    }

    GlassBackdrop {
        anchors.fill: parent
    }

    Column {
        id: column
        x: 24
        y: 28
        width: root.width - 48

        CallAudioHero {
            anchors.horizontalCenter: parent.horizontalCenter
            bridge: audioBridge
            isLive: audioBridge.isLive
        }
        Item {
            width: 1
            height: 18
        }
        Column {
            width: parent.width
            spacing: 6

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Hear calls on your computer"
                    color: Theme.primary
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                CallAudioBadge {
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, 360)
                text: "It works like a Bluetooth headset, and you only need to pair once."
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.secondary
                font.pixelSize: 12
            }
        }
        Item {
            width: 1
            height: 22
        }
        Column {
            width: parent.width
            spacing: 10

            Repeater {
                model: audioBridge.steps

                CallAudioStep {
                    required property var modelData
                    width: column.width // qmllint disable unqualified
                    bridge: audioBridge // qmllint disable unqualified
                    number: modelData.number
                    title: modelData.title
                    stepState: modelData.state
                    hint: audioBridge.hint // qmllint disable unqualified
                }
            }
        }
    }

    Column {
        id: footer
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        x: 24
        width: root.width - 48
        spacing: 12

        Item {
            width: parent.width
            height: switchRow.implicitHeight + 24

            GlassSurface {
                anchors.fill: parent
                cornerRadius: 14
            }
            Row {
                id: switchRow
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 12

                Column {
                    width: parent.width - enabledSwitch.width - 12
                    spacing: 2

                    Text {
                        text: "Use this computer for calls"
                        color: Theme.primary
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Text {
                        text: "When it's off, calls stay on your phone"
                        color: Theme.secondary
                        font.pixelSize: 11
                    }
                }
                SettingsSwitch {
                    id: enabledSwitch
                    objectName: "callAudioEnabled"
                    anchors.verticalCenter: parent.verticalCenter
                    isOn: audioBridge.isEnabled
                    Accessible.name: "Use this computer for calls"
                    onSwitched: on => audioBridge.setEnabled(on)
                }
            }
        }
        Text {
            width: parent.width
            text: "The sound is like a headset's. It can be unreliable on some versions of Linux."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Qt.alpha(Theme.secondary, 0.7)
            font.pixelSize: 10
        }
    }
}
