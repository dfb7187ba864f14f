import Pontil.Ui
import QtQuick.Templates as T

// A card: its content inset by `padding` on every edge, on a GlassSurface of
// corner radius 14 with the default fill. Settings groups, the nearby list,
// quick-action tiles and picker rows are cards.
T.Pane {
    id: control

    padding: 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    background: GlassSurface {
        cornerRadius: 14
    }
}
