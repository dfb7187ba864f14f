import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Comms

// The "Messages" window's content: the searchable conversation list beside
// the chosen conversation (or the empty state), the toolbar (phone, "Call",
// "New message") and the two sheets. Every decision is the bridge's.
Item {
    id: root

    // The application model (ModelAdapter), from the window scene.
    property QtObject model
    readonly property MessagesBridge bridge: messages
    // The new-message sheet is shown.
    property bool composing: false
    // The sidebar's width, dragged between 240 and 360.
    property real sidebarWidth: 280

    implicitWidth: 900
    implicitHeight: 620

    MessagesBridge {
        id: messages
        model: root.model
    }

    // Each showing of the window asks the bridge whether to ask the phone
    // again.
    readonly property bool onScreen: root.Window.visibility !== Window.Hidden
    onOnScreenChanged: {
        if (root.onScreen)
            messages.shown();
    }
    Component.onCompleted: {
        if (root.onScreen)
            messages.shown();
    }

    GlassBackdrop {
        anchors.fill: parent
    }

    Item {
        id: sidebar
        objectName: "sidebar"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: root.sidebarWidth

        // The toolbar stays in the column: what does not fit beside the
        // phone picker goes to a second line, under the picker rather than
        // under the conversation beside the column.
        Flow {
            id: toolbar
            objectName: "toolbar"
            x: 10
            y: 10
            width: sidebar.width - 20
            spacing: 6

            PhonePicker {
                objectName: "phonePicker"
                offered: messages.pickerDevices
                title: messages.pickerTitle
                onToggled: (id, on) => messages.pickerToggled(id, on)
            }
            MessagesToolButton {
                objectName: "callToolButton"
                text: "Call"
                lucide: Lucide.Phone
                tip: "Call a number from your phone"
                enabled: messages.hasPhone
                onClicked: messages.showsDialer = true
            }
            MessagesToolButton {
                objectName: "newMessageButton"
                text: "New message"
                lucide: Lucide.SquarePen
                tip: "Send a new text"
                enabled: messages.hasPhone
                onClicked: root.composing = true
            }
        }
        TextField {
            id: search
            objectName: "searchField"
            anchors.top: toolbar.bottom
            anchors.topMargin: 10
            x: 10
            width: sidebar.width - 20
            placeholderText: "Search"
            Accessible.name: "Search"
            onTextChanged: messages.search = search.text
        }
        ListView {
            id: list
            objectName: "conversationList"
            anchors.top: search.bottom
            // 8 from the field with the margins, which keep the first and
            // last rows' rings inside the clip.
            anchors.topMargin: 5
            topMargin: 3
            bottomMargin: 3
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            clip: true
            model: messages.conversations
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            // One stop of Tab for the whole list: Up and Down move the
            // ring, Return, Enter or Space open the ringed conversation.
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: "Conversations"
            Keys.onReturnPressed: list.openCurrent()
            Keys.onEnterPressed: list.openCurrent()
            Keys.onSpacePressed: list.openCurrent()

            function openCurrent() {
                const row = list.currentItem as T.ItemDelegate;
                if (row)
                    row.clicked();
            }

            // qmllint disable unqualified
            // A list row, as a screen reader reads it (Qt 6.4 reads a
            // button as a button whatever role it is given), pressed the
            // PressStyle way.
            delegate: T.ItemDelegate {
                id: rowButton
                required property var row
                required property string key
                required property int index
                readonly property bool chosen: messages.selectedKey === rowButton.key

                objectName: "conversation_" + rowButton.key
                // Inset so the ring round a row stays inside the list's clip.
                x: 4
                width: list.width - 8
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                leftPadding: 6
                rightPadding: 6
                topPadding: 4
                bottomPadding: 4
                text: rowButton.row.title
                hoverEnabled: true
                scale: rowButton.down ? 0.97 : 1.0
                Behavior on scale {
                    NumberAnimation {
                        duration: 120
                        Component.onCompleted: Motion.easeOut(this)
                    }
                }
                Accessible.name: rowButton.row.title
                Accessible.description: rowButton.row.snippet
                Accessible.selected: rowButton.chosen
                // The list is the stop of Tab, not each row; its current
                // row holds the focus and the ring.
                focusPolicy: Qt.NoFocus // qmllint disable
                // qmllint disable unqualified
                FocusRing {
                    shown: list.activeFocus && rowButton.ListView.isCurrentItem
                }
                onClicked: {
                    list.currentIndex = rowButton.index;
                    messages.choose(rowButton.key);
                }

                background: Rectangle {
                    radius: 6
                    color: rowButton.chosen ? Theme.tint : "transparent"
                }
                contentItem: ConversationRow {
                    row: rowButton.row
                }
            }
            // qmllint enable unqualified
        }
        // A new text moves its conversation to the top and the rest down:
        // no row takes a click, and Return no row, for the guard time after a
        // conversation came, went or moved, so neither opens (and a reply
        // goes to) a conversation that slid under the pointer or the ring.
        InputGuard {
            objectName: "inputGuard"
            opensWithWindow: true
            parent: list
            key: messages.conversationOrder
        }
        Column {
            objectName: "listOverlay"
            anchors.centerIn: list
            spacing: 8
            visible: messages.overlayShown

            MessagesSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: messages.overlaySpinner
            }
            Text {
                objectName: "overlayText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: messages.overlayText
                textFormat: Text.PlainText
                color: Theme.secondary
                font.pixelSize: 13
            }
        }
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.border
        }
        MouseArea {
            objectName: "sidebarHandle"
            anchors.right: parent.right
            anchors.rightMargin: -3
            width: 6
            height: parent.height
            cursorShape: Qt.SplitHCursor // qmllint disable
            property real pressX: 0
            onPressed: mouse => pressX = mouse.x
            onPositionChanged: mouse => {
                if (pressed)
                    root.sidebarWidth = Math.max(240, Math.min(360, root.sidebarWidth + mouse.x - pressX));
            }
        }
    }

    Item {
        id: detail
        objectName: "detail"
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        // The shown conversation's id alone decides when the view is made
        // anew; other changes keep it with its draft.
        readonly property string shownKey: messages.conversationKey

        MessagesEmptyDetail {
            objectName: "emptyDetail"
            anchors.fill: parent
            visible: detail.shownKey.length === 0
            title: messages.emptyTitle
            hint: messages.emptyHint
        }
        // qmllint disable unqualified
        Repeater {
            model: detail.shownKey.length > 0 ? [detail.shownKey] : []
            ConversationView {
                objectName: "conversationView"
                width: detail.width
                height: detail.height
                bridge: messages
            }
        }
    }

    MessagesSheet {
        id: newSheet
        objectName: "newMessageSheetPopup"
        visible: root.composing
        onClosed: root.composing = false
        content: Component {
            MessagesNewSheet {
                bridge: messages
                onFinished: root.composing = false
            }
        }
    }
    MessagesSheet {
        id: dialSheet
        objectName: "dialSheetPopup"
        visible: messages.showsDialer
        onClosed: messages.showsDialer = false
        content: Component {
            MessagesDialSheet {
                bridge: messages
                onFinished: messages.showsDialer = false
            }
        }
    }
    // qmllint enable unqualified
}
