#include "Pontil/ui/qml/WindowFitterItem.h"

#include <QPointer>
#include <QQuickWindow>

#include "Pontil/ui/WindowFitter.h"

namespace pontil {

WindowFitterItem::WindowFitterItem(QQuickItem* parent) : QQuickItem(parent) {}

void WindowFitterItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.height() != oldGeometry.height()) schedule();
}

void WindowFitterItem::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange) schedule();
}

void WindowFitterItem::schedule() {
    QPointer<WindowFitterItem> self(this);
    const qreal height = this->height();
    QMetaObject::invokeMethod(
        this,
        [self, height] {
            if (self) self->fit(height);
        },
        Qt::QueuedConnection);
}

void WindowFitterItem::fit(qreal height) {
    QQuickWindow* w = window();
    if (!w) return;
    const QRect g = w->geometry();
    const auto fitted = WindowFitter::fit(
        {double(g.x()), double(g.y()), double(g.width()), double(g.height())}, height);
    if (!fitted) return;
    // Only the size changes (to whole pixels), so the window keeps the top
    // left corner the desktop gave it: a reparenting window manager can make
    // the position Qt reports relative to its frame.
    w->resize(g.width(), qRound(fitted->height));
}

}  // namespace pontil
