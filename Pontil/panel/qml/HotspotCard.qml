import QtQuick
import QtQuick.Templates as T
import Pontil.Ui
import Pontil.Panel

// A trusted phone is nearby but not on this Wi-Fi: offers its hotspot and
// shows the join's progress, with "Cancel" while it runs.
Item {
    id: root

    required property PanelBridge bridge
    readonly property var card: bridge.revision >= 0 ? bridge.hotspot() : ({})

    implicitWidth: 340
    implicitHeight: row.implicitHeight + 24

    GlassSurface {
        anchors.fill: parent
        cornerRadius: 14
    }
    Row {
        id: row
        x: 12
        y: 12
        width: root.width - 24
        spacing: 12

        Rectangle {
            width: 34
            height: 34
            radius: 9
            color: Theme.tint

            LucideIcon {
                anchors.centerIn: parent
                icon: Lucide.Wifi
                size: 14
                weight: Font.DemiBold
                color: Theme.accent
            }
        }
        Column {
            width: row.width - 34 - row.spacing
            spacing: 6

            Text {
                text: root.card.title ?? ""
                textFormat: Text.PlainText
                color: Theme.primary
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "hotspotDetail"
                width: parent.width
                text: root.card.detail ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondary
                font.pixelSize: 11
            }
            T.Button {
                id: button
                objectName: "hotspotButton"
                readonly property bool prominent: root.card.cancels !== true
                text: root.card.button ?? ""
                implicitWidth: implicitContentWidth + 16
                implicitHeight: 22
                Accessible.name: button.text
                onClicked: root.bridge.hotspotPressed(root.card.cancels === true)
                Keys.onReturnPressed: button.clicked()
                Keys.onEnterPressed: button.clicked()

                FocusRing {
                    shown: button.visualFocus
                    cornerRadius: 6
                }


                contentItem: Text {
                    text: button.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: button.prominent ? Theme.onAccent : Theme.primary
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
                background: GlassSurface {
                    cornerRadius: 6
                    tint: button.prominent ? Theme.accent : undefined
                }
            }
        }
    }
}
