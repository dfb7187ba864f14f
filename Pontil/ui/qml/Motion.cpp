#include "Pontil/ui/qml/Motion.h"

#include <QPointF>
#include <QVariant>

namespace pontil {

QEasingCurve Motion::bezier(qreal x1, qreal y1, qreal x2, qreal y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

void Motion::apply(QObject* animation, const QEasingCurve& curve) {
    if (animation) animation->setProperty("easing", QVariant::fromValue(curve));
}

}  // namespace pontil
