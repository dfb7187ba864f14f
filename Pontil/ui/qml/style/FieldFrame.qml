import QtQuick
import Pontil.Ui

// The frame of the text controls: the card colour and the hairline,
// the accent around it while it has the focus.
Rectangle {
    property bool focused: false

    radius: Theme.controlRadius
    color: Theme.card
    border.width: focused ? 2 : 1
    border.color: focused ? Theme.accent : Theme.border
}
