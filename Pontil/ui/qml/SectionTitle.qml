import QtQuick
import Pontil.Ui

// The caption above a panel section: the text in capitals, small, tracked
// and secondary, inset 4 points on both sides.
Text {
    leftPadding: 4
    rightPadding: 4
    textFormat: Text.PlainText
    font.pixelSize: 11
    font.weight: Font.DemiBold
    font.letterSpacing: 0.6
    font.capitalization: Font.AllUppercase
    color: Theme.secondary
    elide: Text.ElideRight
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
