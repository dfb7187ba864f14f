import QtQuick
import Pontil.Ui
import Pontil.Comms

// A contact's round badge: the photo filling the circle, or the name's
// initials in white on the name's colour, a shade darker at the bottom.
Item {
    id: root

    property string name
    // Encoded image bytes; empty or undecodable: the initials show.
    property alias photo: picture.photo
    property real size: 36
    readonly property bool dark: Theme.appearance === Theme.Dark

    implicitWidth: root.size
    implicitHeight: root.size

    Rectangle {
        objectName: "avatarDisc"
        anchors.fill: parent
        radius: width / 2
        visible: !picture.shown
        gradient: Gradient {
            GradientStop {
                position: 0
                color: AvatarLook.top(root.name, root.dark)
            }
            GradientStop {
                position: 1
                color: AvatarLook.bottom(root.name, root.dark)
            }
        }

        Text {
            objectName: "avatarInitials"
            anchors.centerIn: parent
            text: AvatarLook.initials(root.name)
            color: "white"
            font.pixelSize: root.size * 0.38
            font.weight: Font.DemiBold
        }
    }

    AvatarPhoto {
        id: picture
        objectName: "avatarPhoto"
        anchors.fill: parent
        visible: picture.shown
    }
}
