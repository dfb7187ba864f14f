#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>

namespace pontil {

// The tray icon. Tray hosts draw the picture as given, on panels light or
// dark whatever the desktop's own scheme says, and at the size of their
// panel; so the icon is the mark in white on a rounded tile of deep cyan, a
// tone that stands at least 3:1 apart from white and from a dark panel
// alike, offered at every size a tray asks for. Main thread only (it
// paints).
class StatusIcon {
  public:
    // The sizes given to the tray, in pixels.
    static constexpr int kSizes[] = {16, 22, 24, 32, 48, 64};
    // The icon's name in the desktop's icon theme, where the installed
    // pictures carry the same drawing.
    static constexpr char kIconName[] = "com.varnholt.pontil-status";
    // The tile's colour, 0xRRGGBB.
    static constexpr unsigned kTile = 0x008AD0;

    // The picture `size` pixels square; its "Description" is "Pontil".
    static QImage image(int size);
    // Every size, under the icon's name.
    static QIcon icon();
    // Keeps the views' theme on the desktop's scheme for as long as `owner`
    // lives.
    static void followDesktop(QObject* owner);
};

}  // namespace pontil
