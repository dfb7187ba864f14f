import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A thin secondary-coloured thumb, shown while scrolling or hovered.
T.ScrollBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    visible: control.policy !== T.ScrollBar.AlwaysOff
    minimumSize: control.horizontal ? height / width : width / height

    contentItem: Rectangle {
        implicitWidth: control.interactive ? 7 : 3
        implicitHeight: control.interactive ? 7 : 3
        radius: width / 2
        color: Theme.secondary
        opacity: control.policy === T.ScrollBar.AlwaysOn
                 || (control.active && control.size < 1.0) ? 0.6 : 0

        Behavior on opacity {
            NumberAnimation {
                duration: 200
            }
        }
    }
}
