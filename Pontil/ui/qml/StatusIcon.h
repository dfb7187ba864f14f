#pragma once

#include <QIcon>
#include <QImage>
#include <functional>

#include "Pontil/ui/Theme.h"

namespace pontil {

// The tray icon: the status-bar mark in the colour the desktop's scheme
// needs. Tray hosts do not tint template images the way the macOS menu bar
// does, so the dark mark goes on light panels and the light mark on dark
// ones. Main thread only (it paints).
class StatusIcon {
  public:
    // 10 x 16 points, the mark in the 16-point square at the top, centred
    // across; black on a light desktop, white on a dark one. Its
    // "Description" is "Pontil".
    static QImage image(Theme::Appearance appearance, qreal devicePixelRatio = 1);
    // Both pixel ratios, for the host to pick from.
    static QIcon icon(Theme::Appearance appearance);
    // Hands `apply` the icon for the desktop's scheme now and at every
    // change of it, and keeps the views' theme on the same scheme, for as
    // long as `owner` lives.
    static void followDesktop(QObject* owner, std::function<void(const QIcon&)> apply);
};

}  // namespace pontil
