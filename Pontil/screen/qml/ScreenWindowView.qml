import QtQuick
import Pontil.Ui
import Pontil.Screen

// The phone-screen window's content: the phone's picture, a status card
// over it while the phone is not live, and the bar of phone buttons. Every
// press, drag, wheel turn and key goes to the bridge, which sends it only
// while the phone is live.
Item {
    id: root

    required property MirrorBridge mirror

    focus: true
    // The picture is one stop of Tab's round: Tab from the bar's last
    // button comes back to it.
    activeFocusOnTab: true
    // While the picture has the focus and the phone is live, keys go to the
    // phone wherever the pointer is, Tab and Escape too (the phone's Tab and
    // Back). Ctrl+Tab, which the phone does not take, leaves the picture for
    // the buttons, as it leaves any view that keeps Tab for itself. On a
    // button, keys act on the button; a phone that is not live gets nothing,
    // so then Tab walks the window.
    Keys.onPressed: event => {
        event.accepted = false;
        if (!root.activeFocus || root.mirror.showsCard)
            return;
        const tab = event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab;
        if (tab && (event.modifiers & Qt.ControlModifier)) {
            const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier);
            const next = root.nextItemInFocusChain(forward);
            if (next && next !== root)
                next.forceActiveFocus(Qt.TabFocusReason);
            event.accepted = true;
            return;
        }
        event.accepted = root.mirror.keyPress(event.key, event.modifiers, event.text);
    }

    // "Try again" hides once pressed: the keys go back to the picture.
    function tryAgain() {
        root.forceActiveFocus();
        root.mirror.tryAgain();
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    Item {
        id: surface

        objectName: "surface"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bar.top

        onWidthChanged: root.mirror.setViewSize(width, height)
        onHeightChanged: root.mirror.setViewSize(width, height)
        Component.onCompleted: root.mirror.setViewSize(width, height)

        ScreenPicture {
            objectName: "picture"
            anchors.fill: parent
            // QImage passes through as it is; the linter has no type for it.
            image: root.mirror.picture // qmllint disable
            visible: !root.mirror.showsCard
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton // qmllint disable
            onPressed: mouse => {
                root.forceActiveFocus();
                if (mouse.button === Qt.RightButton)
                    root.mirror.rightClick();
                else
                    root.mirror.press(mouse.x, mouse.y);
            }
            onReleased: mouse => {
                if (mouse.button === Qt.LeftButton)
                    root.mirror.release(mouse.x, mouse.y);
            }
            onWheel: wheel => {
                // A touchpad reports pixels; a wheel reports steps of 120.
                // Qt's signs are the phone's: a turn away from the user
                // swipes down its screen, as the content of any window
                // scrolls.
                const precise = wheel.pixelDelta.x !== 0 || wheel.pixelDelta.y !== 0;
                if (precise)
                    root.mirror.wheel(wheel.pixelDelta.x, wheel.pixelDelta.y, true);
                else
                    root.mirror.wheel(wheel.angleDelta.x / 120, wheel.angleDelta.y / 120, false);
            }
        }

        HandHint {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 12
            z: 1
            visible: root.mirror.inputHeld
            device: "the phone"
        }

        Rectangle {
            id: card

            objectName: "statusCard"
            anchors.fill: parent
            color: "black"
            visible: root.mirror.showsCard

            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 260)
                spacing: 12

                LucideIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: root.mirror.cardIcon === "unplug" ? Lucide.Unplug : Lucide.Cast
                    size: 40
                    weight: Font.Light
                    color: Theme.accent
                }
                Text {
                    objectName: "cardTitle"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.mirror.cardTitle
                    color: "white"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "cardDetail"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.mirror.cardDetail
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.pixelSize: 12
                }
                RingShape {
                    id: spinner
                    objectName: "spinner"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.mirror.showsSpinner
                    implicitWidth: 16
                    implicitHeight: 16
                    fraction: 0.25
                    color: Qt.rgba(1, 1, 1, 0.6)
                    lineWidth: 2
                    roundCaps: true

                    RotationAnimation on rotation {
                        from: 0
                        to: 360
                        duration: 1000
                        loops: Animation.Infinite
                        running: spinner.visible && spinner.Window.visibility !== Window.Hidden
                    }
                }
                Rectangle {
                    id: tryButton
                    objectName: "tryAgain"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.mirror.showsTryAgain
                    width: tryLabel.implicitWidth + 24
                    height: 26
                    radius: 6
                    color: tryArea.pressed ? Theme.accentStrong : Theme.accent
                    Accessible.role: Accessible.Button
                    Accessible.name: tryLabel.text
                    Accessible.onPressAction: root.tryAgain()
                    activeFocusOnTab: true
                    Keys.onSpacePressed: root.tryAgain()
                    Keys.onReturnPressed: root.tryAgain()
                    Keys.onEnterPressed: root.tryAgain()

                    FocusRing {
                        shown: tryButton.activeFocus
                        cornerRadius: 6
                    }

                    Text {
                        id: tryLabel
                        anchors.centerIn: parent
                        text: "Try again"
                        color: "white"
                        font.pixelSize: 13
                    }
                    MouseArea {
                        id: tryArea
                        anchors.fill: parent
                        onClicked: root.tryAgain()
                    }
                }
            }
        }
    }

    Rectangle {
        id: bar

        objectName: "controlBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 40
        color: Qt.rgba(0.08, 0.08, 0.08, 1)

        Row {
            anchors.centerIn: parent
            spacing: 34

            MirrorControl {
                mirror: root.mirror
                objectName: "backControl"
                available: root.mirror.controlsEnabled
                icon: Lucide.ChevronLeft
                tip: "Back (Esc or right-click)"
                onActivated: root.mirror.phoneKey("back")
            }
            MirrorControl {
                mirror: root.mirror
                objectName: "homeControl"
                available: root.mirror.controlsEnabled
                icon: Lucide.Circle
                tip: "Home"
                onActivated: root.mirror.phoneKey("home")
            }
            MirrorControl {
                mirror: root.mirror
                objectName: "recentsControl"
                available: root.mirror.controlsEnabled
                icon: Lucide.Copy
                tip: "Recent apps"
                onActivated: root.mirror.phoneKey("recents")
            }
            MirrorControl {
                mirror: root.mirror
                objectName: "notificationsControl"
                available: root.mirror.controlsEnabled
                icon: Lucide.Bell
                tip: "Notifications"
                onActivated: root.mirror.phoneKey("notifications")
            }
            MirrorControl {
                mirror: root.mirror
                objectName: "muteControl"
                available: root.mirror.controlsEnabled
                icon: root.mirror.muted ? Lucide.VolumeX : Lucide.Volume2
                tip: root.mirror.muteTip
                onActivated: root.mirror.toggleMute()
            }
        }
    }
}
