#include "Pontil/ui/qml/Motion.h"

#include <QPointF>
#include <QVariant>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "Pontil/ui/Spring.h"

namespace pontil {

QEasingCurve Motion::bezier(qreal x1, qreal y1, qreal x2, qreal y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

void Motion::apply(QObject* animation, const QEasingCurve& curve) {
    if (animation) animation->setProperty("easing", QVariant::fromValue(curve));
}

namespace {

// Qt's custom easing takes a plain function, so each distinct spring gets
// one of a fixed set of slots whose function reads that slot's spring.
// Views use a handful of springs; past the last slot the plain ease-out
// stands in. Filled on the main thread only.
struct SpringSlot {
    double response = 0;
    double damping = 0;
    double total = 0;
    std::optional<Spring> spring;
};
constexpr int kSpringSlots = 16;
std::array<SpringSlot, kSpringSlots> springSlots;

template <int I>
qreal springEase(qreal progress) {
    const SpringSlot& slot = springSlots[I];
    if (progress >= 1) return 1;
    return slot.spring->value(progress * slot.total);
}

template <int... I>
constexpr std::array<QEasingCurve::EasingFunction, sizeof...(I)> springEases(
    std::integer_sequence<int, I...>) {
    return {&springEase<I>...};
}
constexpr auto kSpringEases = springEases(std::make_integer_sequence<int, kSpringSlots>());

}  // namespace

QEasingCurve Motion::springCurve(qreal response, qreal dampingFraction) {
    for (int i = 0; i < kSpringSlots; ++i) {
        SpringSlot& slot = springSlots[size_t(i)];
        if (!slot.spring) {
            slot.response = response;
            slot.damping = dampingFraction;
            slot.spring.emplace(response, dampingFraction);
            slot.total = slot.spring->settlingTime();
        }
        if (slot.response == response && slot.damping == dampingFraction) {
            QEasingCurve curve;
            curve.setCustomType(kSpringEases[size_t(i)]);
            return curve;
        }
    }
    return easeOutCurve();
}

int Motion::springDuration(qreal response, qreal dampingFraction) {
    return int(std::lround(Spring(response, dampingFraction).settlingTime() * 1000));
}

void Motion::spring(QObject* animation, qreal response, qreal dampingFraction) const {
    if (!animation) return;
    apply(animation, springCurve(response, dampingFraction));
    animation->setProperty("duration", springDuration(response, dampingFraction));
}

}  // namespace pontil
