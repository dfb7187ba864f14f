import QtQuick
import Pontil.Ui
import Pontil.Media

// The TV remote window's content, 360 wide on the panel fill: what plays,
// the touchpad, the D-pad with the side keys and the media keys while the
// paired TV is here; "Your TV isn't connected" while it is not.
Rectangle {
    id: root

    required property TvRemoteBridge remote

    width: 360
    implicitHeight: content.implicitHeight + 40
    color: Theme.panel
    // The whole window is the remote: a key that the focused control does
    // not take (Space and Return press a focused key) goes to the TV as the
    // touchpad sends it: arrows, Return, Escape, Backspace and typing. Tab
    // is left to walk the controls.
    Keys.onPressed: event => {
        event.accepted = root.remote.typed(event.key, event.modifiers, event.text);
    }

    Column {
        id: content
        objectName: "remoteContent"
        x: 20
        y: 20
        width: root.width - 40
        spacing: 16

        Item {
            objectName: "remoteAbsent"
            visible: !root.remote.present
            width: parent.width
            height: visible ? Math.max(240, absent.implicitHeight) : 0

            Column {
                id: absent
                anchors.centerIn: parent
                spacing: 10
                LucideIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: Lucide.Unplug
                    size: 36
                    weight: Font.Light
                    color: Theme.accent
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    // The window's whole message: a screen reader reads it.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: "Your TV isn't connected"
                    textFormat: Text.PlainText
                    color: Theme.primary
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
        }

        NowPlayingCard {
            objectName: "remoteNowPlaying"
            width: parent.width
            bridge: root.remote.nowPlaying
            deviceId: root.remote.deviceId
            visible: root.remote.present && card.present === true
        }
        TvTouchpad {
            objectName: "remotePad"
            width: parent.width
            visible: root.remote.present
            height: visible ? implicitHeight : 0
            remote: root.remote
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.remote.present
            spacing: 22
            DPad {
                remote: root.remote
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Row {
                    spacing: 10
                    RemoteKey {
                        objectName: "keyBack"
                        help: "Back"
                        glyph: Lucide.ArrowLeft
                        onClicked: root.remote.key("back")
                    }
                    RemoteKey {
                        objectName: "keyHome"
                        help: "Home"
                        glyph: Lucide.House
                        onClicked: root.remote.key("home")
                    }
                }
                Row {
                    spacing: 10
                    RemoteKey {
                        objectName: "keyMenu"
                        help: "Menu"
                        glyph: Lucide.Ellipsis
                        onClicked: root.remote.key("menu")
                    }
                    RemoteKey {
                        objectName: "keyMute"
                        help: "Mute"
                        glyph: Lucide.VolumeX
                        onClicked: root.remote.key("mute")
                    }
                }
                Row {
                    spacing: 10
                    RemoteKey {
                        objectName: "keyVolumeDown"
                        help: "Volume down"
                        glyph: Lucide.Volume1
                        onClicked: root.remote.key("volumeDown")
                    }
                    RemoteKey {
                        objectName: "keyVolumeUp"
                        help: "Volume up"
                        glyph: Lucide.Volume2
                        onClicked: root.remote.key("volumeUp")
                    }
                }
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.remote.present
            spacing: 10
            RemoteKey {
                objectName: "keyPrevious"
                help: "Previous"
                glyph: Lucide.SkipBack
                onClicked: root.remote.key("previous")
            }
            RemoteKey {
                objectName: "keyPlayPause"
                help: "Play or pause"
                glyph: Lucide.Play
                wide: true
                onClicked: root.remote.key("playPause")
            }
            RemoteKey {
                objectName: "keyNext"
                help: "Next"
                glyph: Lucide.SkipForward
                onClicked: root.remote.key("next")
            }
        }
    }
}
