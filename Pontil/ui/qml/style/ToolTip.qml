import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A help tag: small text on the card colour with a hairline, under the
// item it describes.
T.ToolTip {
    id: control

    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: parent ? parent.height + 4 : 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 6
    topPadding: 4
    bottomPadding: 4
    leftPadding: 7
    rightPadding: 7
    font.pixelSize: Theme.smallSize
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
                 | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        wrapMode: Text.Wrap
        color: Theme.primary
    }
    background: GlassSurface {
        cornerRadius: Theme.controlRadius
    }
}
