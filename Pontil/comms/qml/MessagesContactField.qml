import QtQuick
import QtQuick.Controls
import Pontil.Ui
import Pontil.Comms

// A sheet's number field: the number as typed or picked, the picked
// contact's name under it (where the sheet keeps names), and up to five
// address-book suggestions to pick from.
Column {
    id: root

    required property MessagesBridge bridge
    // The dial sheet shows the picked name; the new-message sheet does not.
    property bool showsName: false
    property alias fontSize: input.font.pixelSize
    property alias fontWeight: input.font.weight
    readonly property string number: field.number
    readonly property string name: root.showsName ? field.name : ""
    // The suggestion Down and Up reached in the field, or -1; Return then
    // picks it instead of submitting.
    property int reached: -1

    // Return in the field.
    signal submitted

    function focusField() {
        input.forceActiveFocus();
    }

    function submit() {
        if (root.reached >= 0 && root.reached < field.suggestions.length) {
            field.pick(root.reached);
            root.reached = -1;
        } else {
            root.submitted();
        }
    }

    spacing: 4

    ContactFieldModel {
        id: field
        bridge: root.bridge
    }

    TextField {
        id: input
        objectName: "numberField"
        width: root.width
        placeholderText: field.placeholder
        text: field.number
        onTextEdited: {
            root.reached = -1;
            field.number = input.text;
        }
        Accessible.name: field.placeholder
        Keys.onReturnPressed: root.submit()
        Keys.onEnterPressed: root.submit()
        Keys.onDownPressed: root.reached = Math.min(root.reached + 1, field.suggestions.length - 1)
        Keys.onUpPressed: root.reached = Math.max(root.reached - 1, -1)
    }
    Text {
        objectName: "pickedName"
        visible: root.showsName && field.name.length > 0
        text: field.name
        textFormat: Text.PlainText
        color: Theme.secondary
        font.pixelSize: 12
    }
    // qmllint disable unqualified
    Repeater {
        model: field.suggestions
        PressStyle {
            id: suggestion
            required property var modelData
            required property int index
            objectName: "suggestion_" + index
            width: root.width
            // The field keeps the keys: Return after a pick still submits.
            focusPolicy: Qt.NoFocus // qmllint disable
            ringShown: suggestion.index === root.reached // qmllint disable unqualified
            text: modelData.name + " " + modelData.number
            Accessible.name: suggestion.text
            topPadding: 3
            bottomPadding: 3
            leftPadding: 6
            rightPadding: 6
            onClicked: field.pick(suggestion.index) // qmllint disable unqualified
            background: Rectangle {
                radius: 5
                // qmllint disable unqualified
                color: suggestion.hovered || suggestion.index === root.reached ? Theme.tint : "transparent"
                // qmllint enable unqualified
            }

            contentItem: Item {
                implicitHeight: 18
                Text {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width * 0.5
                    text: suggestion.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.primary
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: suggestion.modelData.number
                    textFormat: Text.PlainText
                    color: Theme.secondary
                    font.pixelSize: 12
                }
            }
        }
    }
    // qmllint enable unqualified
}
