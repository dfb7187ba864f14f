import QtQuick
import Pontil.Ui

// The panel's last line: this computer's name, cut short when long, and a
// Quit button that always keeps its place at the trailing edge.
Item {
    id: footer

    property string text

    signal quitClicked

    implicitHeight: quit.implicitHeight

    Text {
        objectName: "footerName"
        x: 4
        width: quit.x - x - 8
        anchors.verticalCenter: parent.verticalCenter
        text: footer.text
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 11
        color: Theme.secondary
    }
    Text {
        id: quit
        objectName: "quitButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        text: "Quit"
        font.pixelSize: 11
        color: Theme.accent

        Accessible.role: Accessible.Button
        Accessible.name: "Quit"
        activeFocusOnTab: true
        Keys.onSpacePressed: footer.quitClicked()
        Keys.onReturnPressed: footer.quitClicked()
        Keys.onEnterPressed: footer.quitClicked()

        FocusRing {
            shown: quit.activeFocus
            cornerRadius: 3
        }

        MouseArea {
            anchors.fill: parent
            onClicked: footer.quitClicked()
        }
    }
}
