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

    // An icon decorates the words of the control or text beside it, so a
    // screen reader skips it rather than read its file name ("volume-2"); an
    // icon that stands alone gets a name from its view.
    Accessible.role: Accessible.Graphic
    Accessible.ignored: true
}
