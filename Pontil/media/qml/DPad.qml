import QtQuick
import Pontil.Ui
import Pontil.Media

// The remote's direction keys around an "OK" button, 164 points across.
Item {
    id: pad

    required property TvRemoteBridge remote

    width: 164
    height: 164

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.card
        border.width: 1
        border.color: Theme.border
    }
    // Declared in reading order, which is the order Tab takes.
    RemoteKey {
        objectName: "keyUp"
        round: true
        label: "Up"
        glyph: Lucide.ChevronUp
        anchors.horizontalCenter: parent.horizontalCenter
        y: 6
        onClicked: pad.remote.key("up")
    }
    RemoteKey {
        objectName: "keyLeft"
        round: true
        label: "Left"
        glyph: Lucide.ChevronLeft
        anchors.verticalCenter: parent.verticalCenter
        x: 6
        onClicked: pad.remote.key("left")
    }
    PressStyle {
        objectName: "keyOk"
        focusPolicy: Qt.TabFocus // qmllint disable
        ringRadius: 29
        anchors.centerIn: parent
        implicitWidth: 58
        implicitHeight: 58
        Accessible.role: Accessible.Button
        Accessible.name: "OK"
        onClicked: pad.remote.key("select")
        background: Rectangle {
            radius: 29
            color: Theme.accent
        }
        contentItem: Text {
            text: "OK"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Theme.onAccent
            font.pixelSize: 14
            font.weight: Font.Bold
        }
    }
    RemoteKey {
        objectName: "keyRight"
        round: true
        label: "Right"
        glyph: Lucide.ChevronRight
        anchors.verticalCenter: parent.verticalCenter
        x: parent.width - width - 6
        onClicked: pad.remote.key("right")
    }
    RemoteKey {
        objectName: "keyDown"
        round: true
        label: "Down"
        glyph: Lucide.ChevronDown
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height - height - 6
        onClicked: pad.remote.key("down")
    }
}
