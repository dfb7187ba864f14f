import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// One choice among several that its owner makes, not the choices among
// themselves: it shows `isSelected`, and a click (also on the chosen one)
// emits `choose`. Return presses it as Space does; a screen reader reads it
// as a radio button, checked while chosen. The look is the user's.
T.RadioButton {
    id: root

    property string title
    property bool isSelected: false

    signal choose

    autoExclusive: false
    checked: root.isSelected
    // A press flips `checked` by itself; the owner decides, so the control
    // goes back to showing what the owner reports.
    onClicked: {
        root.choose();
        root.checked = Qt.binding(() => root.isSelected);
    }
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    Accessible.name: root.title
}
