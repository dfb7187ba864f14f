import QtQuick
import Pontil.Ui

// A Lucide icon `size` points square, stroked at the line width of `weight`
// (a font weight: Font.Light ... Font.Bold) and drawn in `color`, the theme's
// primary foreground unless the view picks another.
LucideShape {
    id: root

    property real size: 16

    implicitWidth: size
    implicitHeight: size
    color: Theme.primary
    weight: Font.Normal

    Accessible.role: Accessible.Graphic
    Accessible.name: root.name
}
