import QtQuick
import Pontil.Ui
import Pontil.Comms

// The call panel's content: who is on the line, what the call is doing and
// where its sound is, and the round buttons of the call's phase. Nothing
// while the call is gone (the panel fading out). Dragging the background
// moves the panel.
Item {
    id: root

    required property CallBridge bridge
    readonly property bool dark: Theme.appearance === Theme.Dark
    // Where the desktop does not composite, the panel's transparent pixels
    // would show black: the card then fills the panel, square.
    property bool square: false
    // The panel's own colour while it is square: the card's.
    readonly property color windowColor: Theme.card

    objectName: "callCard"
    width: 380
    height: 112

    // Turned to (a click, Alt+Tab), the panel gives the keyboard to its
    // first button that ends nothing (Answer while ringing, Mute while
    // talking), so a Return right after declines or hangs up nothing,
    // unless one of them holds it already; it never takes the keyboard by
    // itself. Tab reaches every button from there.
    readonly property bool turnedTo: Window.active
    onTurnedToChanged: {
        if (!root.turnedTo || buttonRow.count === 0)
            return;
        for (let i = 0; i < buttonRow.count; ++i)
            if (buttonRow.itemAt(i).focus)
                return;
        let first = 0;
        while (first + 1 < buttonRow.count && root.bridge.buttons[first].circle === "red")
            ++first;
        buttonRow.itemAt(first).forceActiveFocus(Qt.TabFocusReason);
    }
    // Mute turned Unmute, or Answer turned the talking row: the button in
    // its place takes the keyboard, the first of a new row where none is.
    readonly property FocusKeeper keeper: FocusKeeper {
        repeater: buttonRow
    }

    // The system's red and green, as the phone's own call buttons use.
    function fill(name) {
        switch (name) {
        case "red":
            return root.dark ? "#FF453A" : "#FF3B30"
        case "green":
            return root.dark ? "#30D158" : "#34C759"
        case "thumb":
            return Theme.thumb
        case "primary":
            return Theme.primary
        case "card":
            return Theme.card
        }
        return "white"
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: root.square ? 0 : 4
        visible: root.bridge.hasCall

        GlassSurface {
            anchors.fill: parent
            cornerRadius: root.square ? 0 : 20
        }
        WindowMover {
            anchors.fill: parent
        }
        Row {
            id: stack
            x: 16
            width: body.width - 32
            height: body.height
            spacing: 12

            Avatar {
                anchors.verticalCenter: parent.verticalCenter
                name: root.bridge.title
                photo: root.bridge.photo
                size: 48
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: stack.width - 48 - buttons.width - 2 * stack.spacing
                spacing: 3

                Text {
                    objectName: "callTitle"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width
                    text: root.bridge.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.primary
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "callStatus"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width
                    visible: !root.bridge.talking
                    text: root.bridge.statusText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.secondary
                    font.pixelSize: 11
                }
                Row {
                    objectName: "callTalking"
                    width: parent.width
                    visible: root.bridge.talking
                    spacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.bridge.statusText

                    Text {
                        objectName: "callElapsed"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.bridge.elapsed
                        color: Theme.secondary
                        font.pixelSize: 11
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u00B7"
                        color: Theme.secondary
                        font.pixelSize: 11
                    }
                    LucideIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        icon: root.bridge.placeIcon
                        size: 11
                        color: Theme.secondary
                    }
                    Text {
                        objectName: "callPlace"
                        anchors.verticalCenter: parent.verticalCenter
                        // Cut short before the buttons, never under them.
                        width: Math.max(0, Math.min(implicitWidth, parent.width - x))
                        text: root.bridge.place
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.secondary
                        font.pixelSize: 11
                    }
                }
            }
            Row {
                id: buttons
                objectName: "callButtons"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10

                // No click or key reaches a button before the user has seen
                // the panel, nor the row that replaced the one answered or
                // another call shown in its place; a click dropped leaves
                // the keyboard where the user types.
                InputGuard {
                    objectName: "inputGuard"
                    key: root.bridge.callKey
                    holdsWindowFocus: true
                }
                Repeater {
                    id: buttonRow
                    model: root.bridge.buttons

                    CallRoundButton {
                        required property var modelData
                        objectName: "callButton_" + modelData.action
                        glyph: modelData.icon
                        color: root.fill(modelData.circle) // qmllint disable unqualified
                        foreground: root.fill(modelData.foreground) // qmllint disable unqualified
                        help: modelData.help
                        onClicked: root.bridge.press(modelData.action) // qmllint disable unqualified
                    }
                }
            }
        }
    }
}
