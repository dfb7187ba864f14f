#pragma once

#include <QtQml/qqmlregistration.h>

#include <QEasingCurve>
#include <QObject>

class QQmlEngine;
class QJSEngine;

namespace pontil {

// The desktop's motion curves for QML animations: ease-in-out is the cubic
// Bézier (0.42, 0, 0.58, 1), ease-out (0, 0, 0.58, 1). An animation takes one
// with `Component.onCompleted: Motion.easeInOut(animation)`, which sets its
// `easing` (Qt 6.4's qmllint cannot check an easing curve written in QML).
// Springs come from a response and damping fraction (see Spring):
// `Motion.spring(animation, 0.42, 0.86)` sets the animation's easing to the
// spring's curve and its duration to the spring's settling time.
// Main thread only.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    using QObject::QObject;

    static QEasingCurve easeInOutCurve() { return bezier(0.42, 0, 0.58, 1); }
    static QEasingCurve easeOutCurve() { return bezier(0, 0, 0.58, 1); }

    Q_INVOKABLE void easeInOut(QObject* animation) const { apply(animation, easeInOutCurve()); }
    Q_INVOKABLE void easeOut(QObject* animation) const { apply(animation, easeOutCurve()); }
    // Where ease-out puts something `progress` (0 ... 1) of the way through,
    // for views that step a motion themselves.
    Q_INVOKABLE qreal easedOut(qreal progress) const {
        return easeOutCurve().valueForProgress(progress);
    }
    Q_INVOKABLE void spring(QObject* animation, qreal response, qreal dampingFraction) const;

    // The spring's progress over its settling time, scaled to 0 ... 1 on both
    // axes (an overshoot goes past 1), and that time in milliseconds.
    static QEasingCurve springCurve(qreal response, qreal dampingFraction);
    static int springDuration(qreal response, qreal dampingFraction);

  private:
    static void apply(QObject* animation, const QEasingCurve& curve);
    static QEasingCurve bezier(qreal x1, qreal y1, qreal x2, qreal y2);
};

}  // namespace pontil
