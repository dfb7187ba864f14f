import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// A notice across the panel: an icon in the warning colour, a text that
// wraps over as many lines as it needs and, when `actionLabel` is set, a
// text button under it that emits `actionTriggered`. Without a label there
// is no button and no empty line.
Item {
    id: banner

    property int icon: Lucide.TriangleAlert
    property string text
    property string actionLabel

    signal actionTriggered

    implicitWidth: 200
    implicitHeight: row.implicitHeight + 20

    GlassSurface {
        anchors.fill: parent
        cornerRadius: 14
    }
    Row {
        id: row
        x: 10
        y: 10
        width: banner.width - 20
        spacing: 8

        LucideIcon {
            objectName: "bannerIcon"
            icon: banner.icon
            size: 13
            color: Theme.warn
        }
        Column {
            width: row.width - 13 - row.spacing
            spacing: 6

            Text {
                objectName: "bannerText"
                width: parent.width
                text: banner.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondary
                font.pixelSize: 11
            }
            T.Button {
                id: button
                objectName: "bannerAction"
                visible: banner.actionLabel.length > 0
                text: banner.actionLabel
                padding: 0
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                onClicked: banner.actionTriggered()
                Accessible.name: button.text
                // Return presses it as Space does.
                Keys.onReturnPressed: button.clicked()
                Keys.onEnterPressed: button.clicked()

                FocusRing {
                    shown: button.visualFocus
                    cornerRadius: 3
                }

                contentItem: Text {
                    text: button.text
                    textFormat: Text.PlainText
                    color: Theme.accent
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
            }
        }
    }
}
