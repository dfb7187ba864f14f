import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A pop-up choice: the field's frame with a chevron, its list in a menu.
T.ComboBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    leftPadding: 8
    rightPadding: 8 + 12 + 6
    font.pixelSize: Theme.bodySize

    // qmllint disable unqualified
    delegate: MenuItem {
        id: entry
        required property var model
        required property var modelData
        required property int index
        width: ListView.view.width
        text: control.textRole ? (Array.isArray(control.model) ? entry.modelData[control.textRole]
                                                               : entry.model[control.textRole])
                               : entry.modelData
        checkable: true
        checked: control.currentIndex === entry.index
        highlighted: control.highlightedIndex === entry.index
        hoverEnabled: control.hoverEnabled
    }
    // qmllint enable unqualified
    indicator: LucideIcon {
        x: control.width - width - 8
        y: (control.height - height) / 2
        icon: Lucide.ChevronDown
        size: 12
        color: Theme.secondary
    }
    contentItem: T.TextField {
        text: control.editable ? control.editText : control.displayText
        enabled: control.editable
        autoScroll: control.editable
        readOnly: control.down
        inputMethodHints: control.inputMethodHints // qmllint disable
        validator: control.validator
        selectByMouse: control.selectTextByMouse
        font: control.font
        color: Theme.primary
        selectionColor: Theme.accent
        selectedTextColor: Theme.onAccent
        verticalAlignment: Text.AlignVCenter
    }
    background: FieldFrame {
        implicitWidth: 140
        implicitHeight: 26
        focused: control.visualFocus
    }
    popup: T.Popup {
        y: control.height + 2
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                         control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 4

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel // qmllint disable
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
        }
        background: GlassSurface {
            cornerRadius: Theme.menuRadius
        }
    }
}
