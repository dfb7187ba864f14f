import QtQuick
import Pontil.Ui

// The surface of cards, chips and controls: a rounded rectangle with
// continuous corners, filled with `tint` when one is given and with
// `fallback` (Theme.card unless told otherwise) when not, outlined by a
// 1-point Theme.border hairline centred on its edge. Put it behind content,
// for example as a control's background.
Item {
    id: root

    property real cornerRadius: 0
    // A colour, or nothing; when set it replaces the fallback.
    property var tint: undefined
    // A colour or a LinearFill (such as Theme.gold).
    property var fallback: Theme.card

    SurfaceShape {
        id: shape
        anchors.fill: parent
        // Grown past the surface so the stroke's outer half is not cut off;
        // by whole points, so the surface stays on the pixel grid.
        anchors.margins: -inset
        inset: Math.ceil(strokeWidth / 2)
        cornerRadius: root.cornerRadius
        fill: root.tint !== undefined && root.tint !== null ? root.tint : root.fallback
        strokeColor: Theme.border
        strokeWidth: 1
    }
}
