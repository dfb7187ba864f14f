#include "Pontil/ui/qml/FillStyle.h"

#include <QColor>

namespace pontil {

LinearFill* FillStyle::linear(const QVariant& fill) {
    if (!fill.canConvert<QObject*>()) return nullptr;
    return qobject_cast<LinearFill*>(fill.value<QObject*>());
}

QBrush FillStyle::brush(const QVariant& fill, const QRectF& frame) {
    if (LinearFill* g = linear(fill)) return g->brush(frame);
    if (fill.metaType() == QMetaType::fromType<QColor>()) return QBrush(fill.value<QColor>());
    if (fill.canConvert<QColor>()) {
        const QColor c = fill.value<QColor>();
        if (c.isValid()) return QBrush(c);
    }
    return QBrush(Qt::NoBrush);
}

void FillStyle::watch(QQuickItem* item, QPointer<LinearFill>& watched, const QVariant& fill) {
    if (watched) QObject::disconnect(watched, nullptr, item, nullptr);
    watched = linear(fill);
    if (watched) QObject::connect(watched, &LinearFill::changed, item, [item] { item->update(); });
}

}  // namespace pontil
