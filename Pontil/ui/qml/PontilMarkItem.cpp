#include "Pontil/ui/qml/PontilMarkItem.h"

#include <QColor>
#include <QPainter>

#include "Pontil/ui/PontilMark.h"
#include "Pontil/ui/qml/FillStyle.h"
#include "Pontil/ui/qml/MarkImages.h"

namespace pontil {

LinearFill* PontilMarkFills::gradient() {
    static LinearFill* fill = new LinearFill(PontilMark::gradient());
    return fill;
}

LinearFill* PontilMarkFills::tile() {
    static LinearFill* fill = new LinearFill(PontilMark::tile());
    return fill;
}

PontilMarkItem::PontilMarkItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void PontilMarkItem::setFill(const QVariant& fill) {
    fill_ = fill;
    FillStyle::watch(this, watched_, fill_);
    emit fillChanged();
    update();
}

void PontilMarkItem::paint(QPainter* painter) {
    const QRectF frame(0, 0, width(), height());
    const QBrush brush =
        fill_.isValid() ? FillStyle::brush(fill_, frame) : MarkImages::gradientBrush(frame);
    MarkImages::paintMark(*painter, frame, brush);
}

PontilMarkFills* PontilMarkItem::qmlAttachedProperties(QObject* object) {
    return new PontilMarkFills(object);
}

AppGlyphItem::AppGlyphItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void AppGlyphItem::setSize(qreal size) {
    if (size == size_) return;
    size_ = size;
    setImplicitSize(size, size);
    emit sizeChanged();
    update();
}

void AppGlyphItem::paint(QPainter* painter) {
    MarkImages::paintGlyph(*painter, QRectF(0, 0, width(), height()));
}

}  // namespace pontil
