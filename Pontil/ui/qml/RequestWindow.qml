import QtQuick
import Pontil.Ui

// The request window's content: one prompt, 340 points wide and as tall as
// it needs, on the window's panel fill. The top margin holds the window's
// own close button; the background moves the window.
GlassBackdrop {
    id: root

    default property alias content: stack.data
    // Whether the hosting window follows the content's height; off where the
    // content is drawn inside another window, such as a review sheet.
    property bool fitsWindow: true

    // The user's close button: a dismissal, unlike the window closing for
    // the program.
    signal closeClicked

    implicitWidth: 340
    // Escape is the close button's dismissal, wherever the focus is.
    Keys.onEscapePressed: root.closeClicked()
    implicitHeight: stack.implicitHeight + 30 + 24

    // A drag on the background moves the window; a click only gives it
    // the focus.
    WindowMover {
        anchors.fill: parent
    }
    // The window takes the content's height as the prompt grows or shrinks.
    Loader {
        anchors.fill: parent
        active: root.fitsWindow
        sourceComponent: WindowFitter {}
    }
    Item {
        id: closeButton
        objectName: "closeButton"
        x: 8
        y: 7
        width: 16
        height: 16

        Accessible.role: Accessible.Button
        Accessible.name: "Close"
        Accessible.onPressAction: root.closeClicked()
        activeFocusOnTab: true
        Keys.onSpacePressed: root.closeClicked()
        Keys.onReturnPressed: root.closeClicked()

        FocusRing {
            shown: closeButton.activeFocus
            cornerRadius: 8
        }

        GlassSurface {
            anchors.fill: parent
            cornerRadius: 8
            fallback: Theme.thumb
        }
        LucideIcon {
            anchors.centerIn: parent
            icon: Lucide.X
            size: 10
            color: Theme.secondary
        }
        // Takes the press, so it never reaches the background's move.
        MouseArea {
            anchors.fill: parent
            onClicked: root.closeClicked()
        }
    }
    Column {
        id: stack
        x: 24
        y: 30
        width: root.width - 48
        spacing: 8
    }
}
