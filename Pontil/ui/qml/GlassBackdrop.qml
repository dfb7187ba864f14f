import QtQuick
import Pontil.Ui

// The background of a whole window or panel: Theme.panel behind everything.
// Make it the root content of the window and fill the window with it.
Rectangle {
    color: Theme.panel
}
