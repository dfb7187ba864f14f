#pragma once

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include "Pontil/ui/LinearGradient.h"
#include "Pontil/ui/Rgba.h"
#include "Pontil/ui/VectorPath.h"

namespace pontil {

// Hands the look's plain values to QPainter.
struct QtDrawing {
    static QPainterPath painterPath(const VectorPath& path);
    static QColor color(const Rgba& rgba);
    // The gradient with its unit end points placed in `frame`.
    static QBrush brush(const LinearGradient& gradient, const QRectF& frame);
    static Rect rect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
};

}  // namespace pontil
