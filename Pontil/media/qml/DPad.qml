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
    RemoteKey {
        objectName: "keyUp"
        round: true
        glyph: Lucide.ChevronUp
        anchors.horizontalCenter: parent.horizontalCenter
        y: 6
        onClicked: pad.remote.key("up")
    }
    RemoteKey {
        objectName: "keyDown"
        round: true
        glyph: Lucide.ChevronDown
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height - height - 6
        onClicked: pad.remote.key("down")
    }
    RemoteKey {
        objectName: "keyLeft"
        round: true
        glyph: Lucide.ChevronLeft
        anchors.verticalCenter: parent.verticalCenter
        x: 6
        onClicked: pad.remote.key("left")
    }
    RemoteKey {
        objectName: "keyRight"
        round: true
        glyph: Lucide.ChevronRight
        anchors.verticalCenter: parent.verticalCenter
        x: parent.width - width - 6
        onClicked: pad.remote.key("right")
    }
    PressStyle {
        objectName: "keyOk"
        focusPolicy: Qt.NoFocus // qmllint disable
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
}
