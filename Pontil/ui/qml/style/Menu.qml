import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A menu on the card colour, rounded by the menu radius.
T.Menu {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 0
    padding: 4
    overlap: 1
    font.pixelSize: Theme.bodySize

    delegate: MenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window
                     ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height
                     : false
        clip: true
        currentIndex: control.currentIndex
    }
    background: GlassSurface {
        implicitWidth: 180
        implicitHeight: 24
        cornerRadius: Theme.menuRadius
    }
}
