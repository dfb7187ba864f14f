import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// One pairing in progress: the two devices with the walking dots, a title
// and hint by who asked, the code, and a spinner (this computer asked) or
// "Not now" and "Pair". The panel's card and the request window both show
// it, each filling it from its own side. Return presses "Pair" only while
// the prompt has the focus the user gave it.
Column {
    id: root

    // The peer's device type ("phone", "tablet", "laptop", "desktop", "tv").
    property string deviceType: "phone"
    // This computer's form: "laptop" or "desktop".
    property string computerType: "laptop"
    property string title
    property string hint
    // The code as boxes: characters split before `half`, and the label a
    // screen reader reads ("Verification code " and the code as given).
    property bool hasCode: false
    property var digits: []
    property int half: 0
    property string codeLabel
    // This computer asked and waits: a spinner and no buttons.
    property bool waits: false

    // In a window of its own that a device brings up: the window takes no
    // keyboard until its guard opens.
    property bool holdsWindowFocus: false
    // Whose ask it shows: another ask shown in its place (the next one,
    // where the answered one was) is new content, seen afresh.
    property var guardKey

    signal accepted
    signal declined

    spacing: 18
    // A device brought it up: no click or key answers it before the user
    // has seen it, and no key before the user turned to it since.
    InputGuard {
        objectName: "inputGuard"
        key: root.guardKey
        holdsWindowFocus: root.holdsWindowFocus
        keysAfterTurn: true
    }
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
            type: root.deviceType
            baseWidth: 36
            screen: Theme.accent
        }
        SignalDots {
            objectName: "signalDots"
            anchors.verticalCenter: parent.verticalCenter
        }
        LaptopArt {
            objectName: "thisLaptop"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.computerType !== "desktop"
            bodyWidth: 76
            screen: Theme.screen
        }
        DesktopArt {
            objectName: "thisDesktop"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.computerType === "desktop"
            bodyWidth: 64
            screen: Theme.screen
        }
    }
    Column {
        width: root.width
        spacing: 6

        Text {
            objectName: "title"
            width: parent.width
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.title
            textFormat: Text.PlainText
            color: Theme.primary
            font.pixelSize: 18
            font.bold: true
        }
        Text {
            objectName: "hint"
            width: parent.width
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.hint
            textFormat: Text.PlainText
            color: Theme.secondary
            font.pixelSize: 12
        }
    }
    CodeDigits {
        objectName: "codeDigits"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.hasCode
        digits: root.digits
        half: root.half
        label: root.codeLabel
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
                    running: spinner.running && spinner.visible && spinner.Window.visibility !== Window.Hidden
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
            onClicked: root.declined()
        }
        PillStyle {
            id: pairButton
            objectName: "pair"
            width: (parent.width - parent.spacing) / 2
            prominent: true
            text: "Pair"
            enabled: !root.waits
            onClicked: root.accepted()
        }
    }
}
