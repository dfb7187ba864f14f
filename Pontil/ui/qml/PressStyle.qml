import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A button drawn by its content alone that shrinks slightly while pressed:
// scaled to 0.97 about its centre, eased out over 0.12 s. Give it a
// `contentItem`; the whole item takes clicks. Tiles, the carousel's peek and
// many small buttons of the panel and windows are pressed this way.
T.AbstractButton {
    id: control

    // The corner radius of the focus ring, to follow the button's shape.
    property real ringRadius: 6

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 0
    hoverEnabled: true
    // When the keyboard's ring shows: on Tab's focus, or as a list row
    // decides for its keyboard cursor.
    property bool ringShown: control.visualFocus

    scale: control.down ? 0.97 : 1.0
    transformOrigin: Item.Center
    // A screen reader's press acts as a click does: not while a guard over
    // the button holds clicks off.
    Accessible.onPressAction: {
        if (control.enabled && control.InputGuard.admits())
            control.clicked();
    }
    // Return presses a focused button as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    FocusRing {
        shown: control.ringShown
        cornerRadius: control.ringRadius
    }

    Behavior on scale  {
        NumberAnimation {
            duration: 120
            Component.onCompleted: Motion.easeOut(this)
        }
    }
}
