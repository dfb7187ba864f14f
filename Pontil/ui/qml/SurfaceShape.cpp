#include "Pontil/ui/qml/SurfaceShape.h"

#include <QPainter>

#include "Pontil/ui/VectorPath.h"
#include "Pontil/ui/qml/FillStyle.h"
#include "Pontil/ui/qml/QtDrawing.h"

namespace pontil {

SurfaceShape::SurfaceShape(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SurfaceShape::setCornerRadius(qreal r) {
    if (r == cornerRadius_) return;
    cornerRadius_ = r;
    emit cornerRadiusChanged();
    update();
}

void SurfaceShape::setInset(qreal inset) {
    if (inset == inset_) return;
    inset_ = inset;
    emit insetChanged();
    update();
}

void SurfaceShape::setFill(const QVariant& fill) {
    fill_ = fill;
    FillStyle::watch(this, watched_, fill_);
    emit fillChanged();
    update();
}

void SurfaceShape::setStrokeColor(const QColor& color) {
    if (color == strokeColor_) return;
    strokeColor_ = color;
    emit strokeColorChanged();
    update();
}

void SurfaceShape::setStrokeWidth(qreal width) {
    if (width == strokeWidth_) return;
    strokeWidth_ = width;
    emit strokeWidthChanged();
    update();
}

void SurfaceShape::setDashPattern(const QList<qreal>& pattern) {
    if (pattern == dashPattern_) return;
    dashPattern_ = pattern;
    emit dashPatternChanged();
    update();
}

void SurfaceShape::paint(QPainter* painter) {
    const QRectF frame = QRectF(0, 0, width(), height()).adjusted(inset_, inset_, -inset_, -inset_);
    if (frame.width() <= 0 || frame.height() <= 0) return;
    const QPainterPath path = QtDrawing::painterPath(
        VectorPath::continuousRoundedRect(QtDrawing::rect(frame), cornerRadius_));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, FillStyle::brush(fill_, frame));
    if (strokeWidth_ > 0 && strokeColor_.alpha() > 0) {
        QPen pen(strokeColor_, strokeWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        if (dashPattern_.size() >= 2) {
            // QPen counts dashes in stroke widths.
            QList<qreal> pattern;
            for (qreal length : dashPattern_) pattern.push_back(length / strokeWidth_);
            pen.setDashPattern(pattern);
            pen.setDashOffset(0);
        }
        painter->strokePath(path, pen);
    }
}

}  // namespace pontil
