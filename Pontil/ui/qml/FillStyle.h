#pragma once

#include <QBrush>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>

#include "Pontil/ui/qml/LinearFill.h"

namespace pontil {

// A fill given from QML: a colour (or anything that converts to one) or a
// LinearFill. Anything else fills with nothing.
struct FillStyle {
    static QBrush brush(const QVariant& fill, const QRectF& frame);
    static LinearFill* linear(const QVariant& fill);
    // Repaints `item` whenever the LinearFill held by `fill` changes.
    static void watch(QQuickItem* item, QPointer<LinearFill>& watched, const QVariant& fill);
};

}  // namespace pontil
