#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>

#include "Pontil/ui/Lucide.h"

class QPainter;

namespace pontil {

// Turns a Lucide icon into pixels. The icons are templates: only coverage
// matters and the caller picks the colour (black unless told otherwise).
class LucideImage {
  public:
    // Draws the icon scaled to the width of `rect` (the height is not
    // consulted), stroked with the weight's line width, round caps and joins;
    // the five solid icons are filled first. Returns false and draws nothing
    // without an active painter.
    static bool paint(QPainter* painter, const QRectF& rect, Lucide icon, int fontWeight,
                      const QColor& color = Qt::black);

    // A square image of `size` points at `devicePixelRatio`, transparent
    // outside the icon; its "Description" text is the icon's Lucide name.
    static QImage image(Lucide icon, qreal size, int fontWeight, qreal devicePixelRatio = 1,
                        const QColor& color = Qt::black);

    // An icon drawn afresh at whatever size and scale it is shown, for menus
    // and the tray; its name is the Lucide name.
    static QIcon icon(Lucide icon, int fontWeight);
};

}  // namespace pontil
