import QtQuick
import Pontil.Ui

// The "Send with Pontil" window's content, 340 wide and as tall as it
// needs: what is shared, the devices it can go to (or the search while
// there are none), and Cancel. `picker` is the window's state object.
GlassBackdrop {
    id: root

    // The window's state object: title, icon, rows; pick, stopAsking,
    // cancel.
    required property var picker
    property bool fitsWindow: true

    readonly property var icons: ({
        "link": Lucide.Link,
        "image": Lucide.Image,
        "fileText": Lucide.FileText
    })

    implicitWidth: 340
    implicitHeight: stack.implicitHeight + 30 + 20
    width: 340
    height: implicitHeight

    // The keyboard's focus to the row at `index`, with its ring; none past
    // either end.
    function focusRow(index) {
        const row = rowList.itemAt(index)
        if (row)
            row.forceActiveFocus(Qt.TabFocusReason) // qmllint disable
    }

    // The rows are made anew as devices come and go. The keyboard stays on
    // its device; when that one left, it goes to the row now in its place
    // (or the last one), and to Cancel once no row is left.
    property string keyboardId: ""
    property int keyboardIndex: -1

    function holdsFocus(item) {
        for (let focused = root.Window.activeFocusItem; focused; focused = focused.parent) {
            if (focused === item)
                return true
        }
        return false
    }
    function refocus() {
        if (keyboardIndex < 0)
            return
        let place = Math.min(keyboardIndex, rowList.count - 1)
        for (let i = 0; i < rowList.count; ++i) {
            if (rowList.itemAt(i).entry.id === keyboardId) // qmllint disable
                place = i
        }
        keyboardIndex = -1
        if (place >= 0)
            focusRow(place)
        else
            cancelButton.forceActiveFocus(Qt.TabFocusReason)
    }

    Shortcut {
        sequence: "Esc"
        onActivated: root.picker.cancel()
    }
    Loader {
        anchors.fill: parent
        active: root.fitsWindow
        sourceComponent: WindowFitter {}
    }
    // A drag on the background moves the window.
    WindowMover {
        anchors.fill: parent
    }

    Column {
        id: stack
        x: 20
        y: 30
        width: 300
        spacing: 16

        Row {
            objectName: "summary"
            width: parent.width
            spacing: 12

            Rectangle {
                width: 40
                height: 40
                radius: 10
                color: Theme.tint
                LucideIcon {
                    objectName: "requestIcon"
                    anchors.centerIn: parent
                    icon: root.icons[root.picker.icon] ?? Lucide.Link
                    size: 16
                    weight: Font.DemiBold
                    color: Theme.accent
                }
            }
            Text {
                objectName: "requestTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 52
                text: root.picker.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.primary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        Column {
            objectName: "searching"
            visible: root.picker.rows.length === 0
            width: parent.width
            topPadding: 8
            bottomPadding: 8
            spacing: 10

            RadarRings {
                size: 96
                anchors.horizontalCenter: parent.horizontalCenter
                LucideIcon {
                    anchors.centerIn: parent
                    icon: Lucide.Radar
                    size: 18
                    weight: Font.DemiBold
                    color: Theme.accent
                }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Looking for devices nearby…"
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Open Pontil on the other device and keep it on the same Wi-Fi."
                font.pixelSize: 11
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Column {
            objectName: "targets"
            visible: root.picker.rows.length > 0
            width: parent.width
            spacing: 6

            SectionTitle {
                text: "Send to"
            }
            // qmllint disable unqualified
            Repeater {
                id: rowList
                model: root.picker.rows
                onItemRemoved: (index, item) => {
                    if (!root.holdsFocus(item))
                        return
                    root.keyboardId = item.entry.id
                    root.keyboardIndex = index
                    Qt.callLater(root.refocus)
                }
                delegate: SharePickerRow {
                    required property var modelData
                    required property int index
                    width: stack.width
                    entry: modelData
                    onPicked: root.picker.pick(modelData.id)
                    onStopped: root.picker.stopAsking(modelData.id)
                    // The arrows step through the list, from a row or its
                    // stop button.
                    Keys.onUpPressed: root.focusRow(index - 1)
                    Keys.onDownPressed: root.focusRow(index + 1)
                }
            }
            // qmllint enable unqualified
        }

        PillStyle {
            id: cancelButton
            objectName: "cancelButton"
            width: parent.width
            text: "Cancel"
            prominent: false
            onClicked: root.picker.cancel()
        }
    }
}
