#include "Pontil/ui/qml/WindowFitterItem.h"

#include <QPointer>
#include <QQuickWindow>

#include "Pontil/ui/WindowFitter.h"

namespace pontil {

WindowFitterItem::WindowFitterItem(QQuickItem* parent) : QQuickItem(parent) {}

void WindowFitterItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.height() == oldGeometry.height()) return;
    fittedFrom_ = -1;
    fitsFrom_ = 0;
    schedule();
}

void WindowFitterItem::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change != ItemSceneChange) return;
    QObject::disconnect(windowHeight_);
    // The size the window ends with is the display server's answer, which
    // may come after a later fit (a window manager taking a new window
    // handles requests as it likes): a height it settles on that is not the
    // view's is fitted again.
    if (data.window)
        windowHeight_ = connect(data.window, &QWindow::heightChanged, this, [this] { schedule(); });
    fittedFrom_ = -1;
    fitsFrom_ = 0;
    schedule();
}

void WindowFitterItem::schedule() {
    QPointer<WindowFitterItem> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->fit();
        },
        Qt::QueuedConnection);
}

void WindowFitterItem::fit() {
    QQuickWindow* w = window();
    if (!w) return;
    // The height now, not when the fit was asked for: a fit still queued
    // from an earlier layout would send the window a size it no longer has.
    const QRect g = w->geometry();
    const auto fitted = WindowFitter::fit(
        {double(g.x()), double(g.y()), double(g.width()), double(g.height())}, height());
    if (!fitted) return;
    // A window manager that gives the window back the same height after
    // every fit would otherwise be answered for ever.
    if (g.height() != fittedFrom_) {
        fittedFrom_ = g.height();
        fitsFrom_ = 0;
    }
    if (fitsFrom_ == kMaxFitsFrom) return;
    ++fitsFrom_;
    // Only the size changes (to whole pixels), so the window keeps the top
    // left corner the desktop gave it: a reparenting window manager can make
    // the position Qt reports relative to its frame.
    w->resize(g.width(), qRound(fitted->height));
}

}  // namespace pontil
