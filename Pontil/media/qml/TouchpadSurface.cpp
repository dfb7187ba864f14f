#include "Pontil/media/qml/TouchpadSurface.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <algorithm>
#include <cstdlib>

#include "Pontil/media/qml/TvRemoteBridge.h"

namespace pontil {

TouchpadSurface::TouchpadSurface(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptHoverEvents(true);
    setFlag(ItemAcceptsInputMethod, false);
    setActiveFocusOnTab(true);
}

TouchpadSurface::~TouchpadSurface() {
    if (remote_) remote_->pad().release();
    grab(false);
}

void TouchpadSurface::setRemote(TvRemoteBridge* remote) {
    if (remote == remote_) return;
    if (remote_) {
        remote_->pad().release();
        disconnect(holdConnection_);
    }
    remote_ = remote;
    if (remote_)
        holdConnection_ =
            connect(remote_, &TvRemoteBridge::holdingChanged, this, &TouchpadSurface::holdChanged);
    holdChanged();
    Q_EMIT remoteChanged();
}

void TouchpadSurface::holdChanged() {
    grab(remote_ && remote_->holding());
}

QPointF TouchpadSurface::centre() const {
    return mapToGlobal(QPointF(width() / 2, height() / 2));
}

void TouchpadSurface::grab(bool on) {
    if (on && !grabbed_ && window()) {
        grabbed_ = window();
        grabbed_->installEventFilter(this);
        grabbed_->setCursor(Qt::BlankCursor);
        grabbed_->setKeyboardGrabEnabled(true);
        grabbed_->setMouseGrabEnabled(true);
        last_ = QCursor::pos(grabbed_->screen());
        warpHome();
    } else if (!on && grabbed_) {
        grabbed_->removeEventFilter(this);
        grabbed_->setMouseGrabEnabled(false);
        grabbed_->setKeyboardGrabEnabled(false);
        grabbed_->unsetCursor();
        grabbed_ = nullptr;
    }
}

void TouchpadSurface::warpHome() {
    QCursor::setPos(grabbed_->screen(), centre().toPoint());
    warping_ = true;
}

// Moves count from where the pointer was last seen, so events the window
// system merged or that came in a burst add up to the whole way. Putting the
// pointer back at the centre takes effect some time after it is asked for,
// and events made meanwhile still count from the old place: until an event
// is nearer the centre than that place, they count from there. The pointer
// goes back only when it nears the pad's edge, where the blank cursor ends,
// so that uncertain moment is rare.
void TouchpadSurface::motion(QPointF global) {
    if (!remote_ || !remote_->holding() || !grabbed_) return;
    const QPoint home = centre().toPoint();
    const QPoint at = global.toPoint();
    QPoint from = last_;
    if (warping_ && (at - home).manhattanLength() <= (at - last_).manhattanLength()) {
        from = home;
        warping_ = false;
    }
    last_ = at;
    if (at != from) remote_->pad().moved(at.x() - from.x(), at.y() - from.y());
    const int reachX = std::max(1, int(width() / 2) - kEdgeMargin);
    const int reachY = std::max(1, int(height() / 2) - kEdgeMargin);
    if (!warping_ &&
        (std::abs(at.x() - home.x()) >= reachX || std::abs(at.y() - home.y()) >= reachY))
        warpHome();
}

bool TouchpadSurface::eventFilter(QObject* watched, QEvent* event) {
    // While captured every move of the window counts, wherever the pointer is.
    if (watched == grabbed_ && event->type() == QEvent::MouseMove) {
        motion(static_cast<QMouseEvent*>(event)->globalPosition());
        return true;
    }
    return QQuickItem::eventFilter(watched, event);
}

void TouchpadSurface::mousePressEvent(QMouseEvent* event) {
    forceActiveFocus(Qt::MouseFocusReason);
    setTabbedTo(false);
    if (!remote_ || !remote_->present()) return;
    if (event->button() == Qt::LeftButton)
        remote_->pad().primaryClick();
    else if (event->button() == Qt::RightButton)
        remote_->pad().secondaryClick();
    event->accept();
}

void TouchpadSurface::mouseMoveEvent(QMouseEvent* event) {
    motion(event->globalPosition());
}

void TouchpadSurface::hoverMoveEvent(QHoverEvent* event) {
    if (remote_ && remote_->holding()) motion(mapToGlobal(event->position()));
}

void TouchpadSurface::wheelEvent(QWheelEvent* event) {
    if (!remote_ || !remote_->present()) return;
    const QPoint pixels = event->pixelDelta();
    if (!pixels.isNull())
        remote_->pad().scrolled(pixels.x(), pixels.y(), true);
    else
        remote_->pad().scrolled(event->angleDelta().x() / 120.0, event->angleDelta().y() / 120.0,
                                false);
    event->accept();
}

void TouchpadSurface::keyPressEvent(QKeyEvent* event) {
    // While it holds the pointer the pad keeps Tab too, so the focus stays
    // and so does the capture: Ctrl lets go. Free, Tab walks the window.
    if (remote_ && remote_->holding() &&
        (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        event->accept();
        return;
    }
    if (remote_ && remote_->present() &&
        remote_->pad().keyPress(event->key(), int(event->modifiers()), event->text().toStdString()))
        event->accept();
    else
        event->ignore();
}

void TouchpadSurface::setTabbedTo(bool on) {
    if (on == tabbedTo_) return;
    tabbedTo_ = on;
    Q_EMIT tabbedToChanged();
}

void TouchpadSurface::focusInEvent(QFocusEvent* event) {
    setTabbedTo(event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason);
    QQuickItem::focusInEvent(event);
}

void TouchpadSurface::focusOutEvent(QFocusEvent* event) {
    setTabbedTo(false);
    if (remote_) remote_->pad().release();
    QQuickItem::focusOutEvent(event);
}

void TouchpadSurface::itemChange(ItemChange change, const ItemChangeData& value) {
    if ((change == ItemVisibleHasChanged && !value.boolValue) || change == ItemSceneChange) {
        if (remote_) remote_->pad().release();
        grab(false);
    }
    QQuickItem::itemChange(change, value);
}

}  // namespace pontil
