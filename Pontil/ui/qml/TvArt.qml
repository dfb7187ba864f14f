import Pontil.Ui

// A TV picture `bodyWidth` points wide across its body, with its screen
// in `screen` (as a rule Theme.accent or Theme.screen).
DeviceDrawing {
    drawing: ArtGeometry.Tv
}
