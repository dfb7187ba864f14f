import QtQuick
import QtQuick.Controls
import Pontil.Ui
import Pontil.Comms

// The chosen conversation: the header with the call button, the messages
// as bubbles under day separators with the texts being sent, the button
// that loads older messages, and the composer. Made afresh for every
// conversation, so the draft belongs to one.
Item {
    id: root

    required property MessagesBridge bridge
    // The compose field's text.
    property alias draft: field.text

    function send() {
        if (root.bridge.send(field.text))
            field.clear();
    }

    Component.onCompleted: {
        root.bridge.scrollToBottom.connect(list.toBottom);
        field.forceActiveFocus();
        root.bridge.conversationShown();
    }
    Component.onDestruction: root.bridge.scrollToBottom.disconnect(list.toBottom)

    Item {
        id: header
        objectName: "conversationHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        height: Math.max(avatar.height, names.implicitHeight) + 20

        Avatar {
            id: avatar
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            name: root.bridge.title
            size: 32
        }
        Column {
            id: names
            anchors.left: avatar.right
            anchors.leftMargin: 10
            anchors.right: callButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                objectName: "conversationTitle"
                width: parent.width
                text: root.bridge.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.primary
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "conversationNumbers"
                width: parent.width
                visible: text.length > 0
                text: root.bridge.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.secondary
                font.pixelSize: 11
            }
        }
        PressStyle {
            id: callButton
            objectName: "callButton"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: root.bridge.canCall
            width: visible ? 32 : 0
            height: 32
            text: "Call " + root.bridge.title
            Accessible.name: callButton.text
            Accessible.description: "Call from your phone"
            onClicked: root.bridge.callConversation()
            contentItem: Rectangle {
                radius: 16
                color: Theme.tint
                LucideIcon {
                    anchors.centerIn: parent
                    icon: Lucide.Phone
                    size: 13
                    weight: Font.DemiBold
                    color: Theme.accent
                }
            }
            HoverHandler {
                id: callHover
            }
            HoverTip {
                text: "Call from your phone"
                hovered: callHover.hovered
            }
        }
    }
    Rectangle {
        id: topRule
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Theme.border
    }

    ListView {
        id: list
        objectName: "messageList"

        function toBottom(animated) {
            // After the rows of this change are laid out. (qmllint takes
            // Qt.callLater for a property where Controls is imported.)
            Qt.callLater(() => { // qmllint disable
                // The rows near the end are made first, so the height
                // there is known; the bottom margin stays in view.
                const from = list.contentY;
                list.positionViewAtEnd();
                const end = Math.max(list.originY - list.topMargin,
                                     list.originY + list.contentHeight + list.bottomMargin - list.height);
                if (animated && Math.abs(end - from) > 1) {
                    list.contentY = from;
                    scrollAnimation.from = from;
                    scrollAnimation.to = end;
                    scrollAnimation.restart();
                } else {
                    list.contentY = end;
                }
            });
        }

        anchors.top: topRule.bottom
        anchors.bottom: bottomRule.top
        anchors.left: parent.left
        anchors.right: parent.right
        clip: true
        spacing: 4
        topMargin: 10
        bottomMargin: 10
        // Rows near the visible part only; keyed by the bridge's rows.
        cacheBuffer: 400
        model: root.bridge.messages
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        NumberAnimation {
            id: scrollAnimation
            target: list
            property: "contentY"
            duration: 250
        }

        // qmllint disable unqualified
        header: Item {
            width: list.width
            height: earlier.visible ? earlier.height + 4 : 0
            PressStyle {
                id: earlier
                objectName: "loadEarlier"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.bridge.loadEarlierText.length > 0
                topPadding: 8
                bottomPadding: 8
                text: root.bridge.loadEarlierText
                Accessible.name: earlier.text
                // Stays active while a page is on its way: pressed again,
                // it asks again.
                onClicked: root.bridge.loadEarlier()
                contentItem: Text {
                    text: earlier.text
                    textFormat: Text.PlainText
                    color: Theme.accent
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
            }
        }
        delegate: Item {
            id: slot
            required property var row
            width: list.width
            height: loader.height

            Loader {
                id: loader
                x: 16
                width: slot.width - 32
                sourceComponent: slot.row.kind === "separator" ? separator
                               : slot.row.kind === "pending" ? pending : bubble
                onLoaded: item.row = Qt.binding(() => slot.row)
            }
        }
        // qmllint enable unqualified
    }
    MessagesSpinner {
        objectName: "threadSpinner"
        anchors.centerIn: list
        visible: root.bridge.threadSpinner
    }

    Component {
        id: separator
        Text {
            property var row
            objectName: "daySeparator"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            horizontalAlignment: Text.AlignHCenter
            topPadding: 8
            bottomPadding: 8
            text: row ? row.text : ""
            textFormat: Text.PlainText
            color: Theme.secondary
            font.pixelSize: 11
            font.weight: Font.Medium
        }
    }
    Component {
        id: bubble
        ConversationBubble {}
    }
    Component {
        id: pending
        ConversationPendingBubble {}
    }

    Rectangle {
        id: bottomRule
        anchors.bottom: composer.top
        width: parent.width
        height: 1
        color: Theme.border
    }
    Item {
        id: composer
        objectName: "composer"
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: Math.max(frame.height, 32) + 24

        Rectangle {
            id: frame
            x: 12
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            width: parent.width - 24 - 8 - 32
            // One to six lines.
            height: Math.min(Math.max(field.contentHeight, metrics.height), metrics.height * 6) + 16
            radius: 18
            color: Theme.card
            border.color: Theme.border
            border.width: 1

            FontMetrics {
                id: metrics
                font: field.font
            }
            Flickable {
                id: fieldScroll
                x: 12
                y: 8
                width: parent.width - 24
                height: parent.height - 16
                contentHeight: field.contentHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                TextEdit {
                    id: field
                    objectName: "composeField"
                    width: fieldScroll.width
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    color: Theme.primary
                    selectionColor: Theme.accent
                    selectedTextColor: Theme.onAccent
                    font.pixelSize: 13
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Text message"
                    activeFocusOnTab: true
                    // qmllint disable
                    onCursorRectangleChanged: {
                        if (cursorRectangle.y + cursorRectangle.height > fieldScroll.contentY + fieldScroll.height)
                            fieldScroll.contentY = cursorRectangle.y + cursorRectangle.height - fieldScroll.height;
                        else if (cursorRectangle.y < fieldScroll.contentY)
                            fieldScroll.contentY = cursorRectangle.y;
                    }
                    // qmllint enable
                    // Return sends (Ctrl+Return too); a draft that cannot go
                    // stays as it is.
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                            // Tab leaves the field for the next control
                            // instead of typing a tab.
                            const to = field.nextItemInFocusChain(event.key === Qt.Key_Tab);
                            if (to)
                                to.forceActiveFocus(Qt.TabFocusReason);
                            event.accepted = true;
                            return;
                        }
                        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                            return;
                        if (event.modifiers & Qt.ShiftModifier)
                            return;
                        event.accepted = true;
                        root.send();
                    }

                    Text {
                        objectName: "composePlaceholder"
                        visible: field.length === 0 && !field.preeditText
                        text: "Text message"
                        textFormat: Text.PlainText
                        color: Theme.secondary
                        font: field.font
                    }
                }
            }
        }
        PressStyle {
            id: sendButton
            objectName: "sendButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            width: 32
            height: 32
            enabled: root.bridge.canSend(field.text) && root.bridge.hasPhone
            text: "Send"
            Accessible.name: "Send"
            onClicked: root.send()
            contentItem: Rectangle {
                objectName: "sendCircle"
                radius: 16
                color: sendButton.enabled ? Theme.accent
                                          : Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.4)
                LucideIcon {
                    anchors.centerIn: parent
                    icon: Lucide.ArrowUp
                    size: 13
                    weight: Font.Bold
                    color: Theme.onAccent
                }
            }
        }
    }
}
