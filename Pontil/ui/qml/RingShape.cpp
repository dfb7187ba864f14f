#include "Pontil/ui/qml/RingShape.h"

#include <QPainter>
#include <algorithm>

namespace pontil {

RingShape::RingShape(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RingShape::setFraction(qreal fraction) {
    if (fraction == fraction_) return;
    fraction_ = fraction;
    emit fractionChanged();
    update();
}

void RingShape::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

void RingShape::setLineWidth(qreal width) {
    if (width == lineWidth_) return;
    lineWidth_ = width;
    emit lineWidthChanged();
    update();
}

void RingShape::setRoundCaps(bool round) {
    if (round == roundCaps_) return;
    roundCaps_ = round;
    emit roundCapsChanged();
    update();
}

void RingShape::paint(QPainter* painter) {
    const qreal side = std::min(width(), height());
    const qreal fraction = std::clamp(fraction_, qreal(0), qreal(1));
    // An empty trim draws nothing, not even a round cap's dot.
    if (side <= lineWidth_ || !(fraction > 0)) return;
    const QRectF circle((width() - side) / 2 + lineWidth_ / 2,
                        (height() - side) / 2 + lineWidth_ / 2, side - lineWidth_,
                        side - lineWidth_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(
        QPen(color_, lineWidth_, Qt::SolidLine, roundCaps_ ? Qt::RoundCap : Qt::FlatCap));
    painter->setBrush(Qt::NoBrush);
    if (fraction >= 1) {
        painter->drawEllipse(circle);
        return;
    }
    // Qt counts angles in sixteenths of a degree, anticlockwise from three
    // o'clock: start at twelve and run clockwise.
    painter->drawArc(circle, 90 * 16, -int(std::lround(fraction * 360 * 16)));
}

}  // namespace pontil
