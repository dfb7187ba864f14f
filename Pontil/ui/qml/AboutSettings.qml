import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// The About pane: the application's glyph, name and version, and the way
// out. This build has no update framework, so no check for updates shows.
Column {
    id: root

    property var model

    objectName: "aboutPane"

    spacing: 18

    Card {
        width: root.width
        padding: 16

        Row {
            spacing: 14

            AppGlyph {
                anchors.verticalCenter: parent.verticalCenter
                size: 52
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3

                Text {
                    text: "Pontil"
                    textFormat: Text.PlainText
                    color: Theme.primary
                    font.pixelSize: 17
                    font.bold: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "version"
                    text: "Version " + root.model.version
                    textFormat: Text.PlainText
                    color: Theme.secondary
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
    Item {
        width: root.width
        height: quit.implicitHeight

        T.Button {
            id: quit
            objectName: "quit"
            anchors.right: parent.right
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            text: "Quit Pontil"
            onClicked: root.model.quit()

            Accessible.name: quit.text

            contentItem: Text {
                text: quit.text
                textFormat: Text.PlainText
                color: Theme.accent
                font.pixelSize: 12
                font.weight: Font.Medium
                Accessible.ignored: true
            }
        }
    }
}
