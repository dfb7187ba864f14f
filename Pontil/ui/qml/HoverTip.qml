import QtQuick.Controls

// The tooltip of the item it is placed in, shown once the pointer has
// rested on that item for a moment and gone when it leaves. The item says
// when the pointer is on it with a HoverHandler of its own: that one sees
// the pointer over the item's children too, where a control's `hovered`
// loses it to any child that takes the hover, and a handler in an item of
// its own would take the hover from the items under it. The item gives the
// same text as its accessible description itself (`Accessible.description`).
ToolTip {
    id: tip

    // The pointer is on the item.
    property bool hovered: false

    objectName: "hoverTip"
    // As the desktop's help tags: not at once, so passing over does not
    // flash them.
    delay: 600
    visible: tip.hovered && tip.text.length > 0
}
