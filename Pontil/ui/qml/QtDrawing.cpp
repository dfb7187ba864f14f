#include "Pontil/ui/qml/QtDrawing.h"

#include <QLinearGradient>

namespace pontil {

QPainterPath QtDrawing::painterPath(const VectorPath& path) {
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (const VectorPath::Element& e : path.elements()) {
        const auto& p = e.points;
        switch (e.kind) {
            case VectorPath::Kind::move:
                out.moveTo(p[0].x, p[0].y);
                break;
            case VectorPath::Kind::line:
                out.lineTo(p[0].x, p[0].y);
                break;
            case VectorPath::Kind::cubic:
                out.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                break;
            case VectorPath::Kind::close:
                out.closeSubpath();
                break;
        }
    }
    return out;
}

QColor QtDrawing::color(const Rgba& rgba) {
    QColor c(rgba.red, rgba.green, rgba.blue);
    c.setAlphaF(static_cast<float>(rgba.opacity));
    return c;
}

QBrush QtDrawing::brush(const LinearGradient& gradient, const QRectF& frame) {
    const Rect f = rect(frame);
    const Point start = gradient.startIn(f);
    const Point end = gradient.endIn(f);
    QLinearGradient g(start.x, start.y, end.x, end.y);
    for (const LinearGradient::Stop& stop : gradient.stops)
        g.setColorAt(stop.location, color(stop.color));
    return QBrush(g);
}

}  // namespace pontil
