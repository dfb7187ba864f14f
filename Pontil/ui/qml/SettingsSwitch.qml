import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A small on/off switch that shows `isOn` and, when flipped, emits
// `switched` with the new value; the pane writes it to the setting's owner,
// and the switch shows whatever the owner then reports. A screen reader
// reads it as a check box, checked while on.
T.CheckBox {
    id: root

    property bool isOn: false

    signal switched(bool on)

    implicitWidth: 32
    implicitHeight: 18
    checked: root.isOn
    // A press only asks: the state stays the owner's.
    nextCheckState: () => root.checkState
    onClicked: root.switched(!root.isOn)
    // Return presses a focused switch as Space does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    // In a settings row a screen reader reads it by the row's title.
    Accessible.name: root.parent && root.parent.rowTitle ? root.parent.rowTitle : "" // qmllint disable

    FocusRing {
        shown: root.visualFocus
        cornerRadius: root.height / 2
    }

    contentItem: Item {}
    background: Rectangle {
        radius: height / 2
        color: root.isOn ? Theme.accent : Theme.track
        border.width: 1
        border.color: Theme.border
    }

    Rectangle {
        x: root.isOn ? root.width - width - 2 : 2
        anchors.verticalCenter: parent.verticalCenter
        width: root.height - 4
        height: width
        radius: width / 2
        color: "white"

        Behavior on x {
            NumberAnimation {
                id: slide
                duration: 120
                Component.onCompleted: Motion.easeOut(slide)
            }
        }
    }
}
