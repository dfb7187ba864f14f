import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A modal sheet over the messages window, centred near its top, where it
// grows downwards as suggestions come; Escape closes it. Its content is
// made on every opening, so it starts empty.
T.Popup {
    id: sheet

    property Component content

    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: 48
    modal: true
    focus: true
    padding: 20
    closePolicy: T.Popup.CloseOnEscape
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    background: Rectangle {
        radius: 12
        color: Theme.card
        border.color: Theme.border
        border.width: 1
    }
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.25)
    }
    contentItem: Loader {
        active: sheet.visible
        sourceComponent: sheet.content
    }
}
