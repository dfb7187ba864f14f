#include "Pontil/ui/qml/LinearFill.h"

#include <QColor>

#include "Pontil/ui/qml/QtDrawing.h"

namespace pontil {

LinearFill::LinearFill(QObject* parent) : QObject(parent) {
    gradient_.end = {0, 1};
}

LinearFill::LinearFill(const LinearGradient& gradient, QObject* parent)
    : QObject(parent), gradient_(gradient) {}

void LinearFill::setStart(QPointF p) {
    gradient_.start = {p.x(), p.y()};
    emit changed();
}

void LinearFill::setEnd(QPointF p) {
    gradient_.end = {p.x(), p.y()};
    emit changed();
}

QVariantList LinearFill::colors() const {
    QVariantList out;
    for (const LinearGradient::Stop& s : gradient_.stops) out.append(QtDrawing::color(s.color));
    return out;
}

void LinearFill::setColors(const QVariantList& colors) {
    gradient_.stops.clear();
    const qsizetype n = colors.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QColor c = colors[i].value<QColor>();
        const Rgba rgba{static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                        static_cast<uint8_t>(c.blue()), c.alphaF()};
        gradient_.stops.push_back({rgba, n > 1 ? double(i) / double(n - 1) : 0.0});
    }
    emit changed();
}

QBrush LinearFill::brush(const QRectF& frame) const {
    return QtDrawing::brush(gradient_, frame);
}

}  // namespace pontil
