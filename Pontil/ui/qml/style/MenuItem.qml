import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A menu entry: the accent under the pointer, a check when it is on, a
// chevron when it opens a submenu.
T.MenuItem {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 24
    rightPadding: 24
    topPadding: 3
    bottomPadding: 3
    font.pixelSize: Theme.bodySize
    Accessible.name: control.text
    readonly property color ink: !enabled ? Theme.secondary
                                          : control.highlighted ? Theme.onAccent : Theme.primary

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: control.ink
    }
    indicator: LucideIcon {
        x: 6
        y: (control.height - height) / 2
        visible: control.checked
        icon: Lucide.Check
        size: 12
        color: control.ink
    }
    arrow: LucideIcon {
        x: control.width - width - 6
        y: (control.height - height) / 2
        visible: control.subMenu !== null
        icon: Lucide.ChevronRight
        size: 12
        color: control.ink
    }
    background: Rectangle {
        implicitWidth: 180
        implicitHeight: 22
        radius: 4
        color: control.highlighted && control.enabled ? Theme.accent : "transparent"
    }
}
