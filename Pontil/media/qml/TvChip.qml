import QtQuick
import Pontil.Ui

// The square icon at the left of every face of the play-on-TV card.
Rectangle {
    property int icon: Lucide.Cast

    width: 36
    height: 36
    radius: 9
    color: Theme.tint

    LucideIcon {
        anchors.centerIn: parent
        icon: parent.icon
        size: 15
        weight: Font.DemiBold
        color: Theme.accent
    }
}
