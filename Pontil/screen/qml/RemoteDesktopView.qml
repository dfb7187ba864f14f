import QtQuick
import Pontil.Ui
import Pontil.Screen

// Another computer's screen: its picture aspect-fitted on black, taking the
// mouse, the wheel and every key while focused; a status panel covers it
// until the session is live with a picture.
Item {
    id: root

    required property RemoteDesktopBridge desktop

    objectName: "remoteDesktop"
    focus: true

    // The screen's pixels to a point: a pointer's position is its pixel's
    // corner, in points.
    readonly property real pixelRatio: root.Screen.devicePixelRatio
    function sized() {
        root.desktop.setViewSize(root.width, root.height, root.pixelRatio);
    }
    onWidthChanged: sized()
    onHeightChanged: sized()
    onPixelRatioChanged: sized()
    Component.onCompleted: sized()

    Rectangle {
        anchors.fill: parent
        color: "black"
    }
    ScreenPicture {
        objectName: "picture"
        anchors.fill: parent
        // QImage passes through as it is; the linter has no type for it.
        image: root.desktop.picture // qmllint disable
    }
    MouseArea {
        anchors.fill: parent
        // X gives motion to windows without the focus too: moves without a
        // button drive the other computer only while this window is the
        // active one. Drags follow a press here either way.
        hoverEnabled: root.Window.active
        acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton // qmllint disable
        onPositionChanged: mouse => root.desktop.move(mouse.x, mouse.y)
        onPressed: mouse => {
            root.forceActiveFocus();
            root.desktop.press(mouse.button, mouse.x, mouse.y, true);
        }
        onReleased: mouse => root.desktop.press(mouse.button, mouse.x, mouse.y, false)
        onWheel: wheel => root.desktop.wheel(wheel.angleDelta.x, wheel.angleDelta.y,
                                             wheel.pixelDelta.x, wheel.pixelDelta.y)
    }
    // Every key goes to the other computer, none to this window, Escape and
    // Tab too: there is no key of this window's own over the picture. Once
    // the session has ended nothing reaches the other computer, and the
    // keys are the window's: Tab reaches "Try again".
    activeFocusOnTab: true
    Keys.onPressed: event => {
        event.accepted = !root.desktop.ended;
        if (event.accepted)
            root.desktop.key(event.nativeScanCode, true);
    }
    Keys.onReleased: event => {
        event.accepted = !root.desktop.ended;
        if (event.accepted)
            root.desktop.key(event.nativeScanCode, false);
    }

    // "Try again" hides once pressed: the keys go back to the picture.
    function tryAgain() {
        root.forceActiveFocus();
        root.desktop.tryAgain();
    }
    onActiveFocusChanged: {
        if (!activeFocus)
            root.desktop.releaseAll();
    }

    HandHint {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 12
        z: 1
        visible: root.desktop.inputHeld
        device: "the computer"
    }

    Rectangle {
        objectName: "statusPanel"
        anchors.fill: parent
        color: "black"
        visible: root.desktop.showsStatus

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 300)
            spacing: 12

            LucideIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: root.desktop.ended ? Lucide.Unplug : Lucide.ScreenShare
                size: 40
                weight: Font.Light
                color: Theme.accent
            }
            Text {
                objectName: "statusTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.desktop.statusTitle
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "statusHint"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.desktop.statusHint
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RingShape {
                id: spinner
                objectName: "spinner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.desktop.showsSpinner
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
                visible: root.desktop.showsTryAgain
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
