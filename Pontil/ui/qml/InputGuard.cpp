#include "Pontil/ui/qml/InputGuard.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSinglePointEvent>

namespace pontil {

// Off unless asked for (QT_LOGGING_RULES="pontil.inputguard.debug=true"):
// when a window's guard lets input through, for a test or a bug report to
// see from outside the program.
Q_LOGGING_CATEGORY(inputGuardLog, "pontil.inputguard", QtInfoMsg)

InputGuard::InputGuard(QQuickItem* parent) : QQuickItem(parent) {
    // Guarding is all it does: it takes no room in a Row or Column.
    setVisible(false);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { setOpen(true); });
}

void InputGuard::setInterval(int interval) {
    if (interval_ == interval) return;
    interval_ = interval;
    emit intervalChanged();
}

void InputGuard::setKey(const QVariant& key) {
    if (key_ == key) return;
    key_ = key;
    emit keyChanged();
    restart();
}

void InputGuard::restart() {
    timer_.stop();
    setOpen(false);
    evaluate();
}

void InputGuard::componentComplete() {
    QQuickItem::componentComplete();
    watch();
}

void InputGuard::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemParentHasChanged || change == ItemSceneChange) watch();
}

// Follows what decides whether the parent is whole on screen: the window and
// every ancestor's visibility and opacity, and a new ancestor anywhere.
void InputGuard::watch() {
    for (const auto& connection : watches_) disconnect(connection);
    watches_.clear();
    if (window_) window_->removeEventFilter(this);
    window_ = window();
    if (window_) {
        window_->installEventFilter(this);
        watches_ << connect(window_, &QWindow::visibleChanged, this, &InputGuard::evaluate)
                 << connect(window_, &QWindow::opacityChanged, this, &InputGuard::evaluate)
                 // Not every platform tells the window of its exposure by an
                 // event it can watch; a frame on screen says it is.
                 << connect(window_, &QQuickWindow::frameSwapped, this, &InputGuard::evaluate,
                            Qt::QueuedConnection);
    }
    for (QQuickItem* item = parentItem(); item; item = item->parentItem())
        watches_ << connect(item, &QQuickItem::visibleChanged, this, &InputGuard::evaluate)
                 << connect(item, &QQuickItem::opacityChanged, this, &InputGuard::evaluate)
                 << connect(item, &QQuickItem::parentChanged, this, &InputGuard::watch);
    evaluate();
}

bool InputGuard::whole() const {
    if (!window_ || !window_->isVisible() || !window_->isExposed() || window_->opacity() < 1.0)
        return false;
    QQuickItem* guarded = parentItem();
    if (!guarded || !guarded->isVisible()) return false;
    for (QQuickItem* item = guarded; item; item = item->parentItem())
        if (item->opacity() < 1.0) return false;
    return true;
}

void InputGuard::evaluate() {
    if (!isComponentComplete()) return;
    if (!whole()) {
        timer_.stop();
        setOpen(false);
        return;
    }
    if (!open_ && !timer_.isActive()) timer_.start(interval_);
}

void InputGuard::setOpen(bool open) {
    if (open_ == open) return;
    open_ = open;
    qCDebug(inputGuardLog).noquote()
        << (open ? "open in" : "closed in") << (window_ ? window_->title() : QString());
    emit openChanged();
}

// Whether the event is meant for the guarded item: a press or release inside
// it, or a key while it or an item in it has the focus.
bool InputGuard::covers(const QEvent* event) const {
    QQuickItem* guarded = parentItem();
    // Hidden, or taken out of the window, it takes nothing anyway.
    if (!guarded || !window_ || guarded->window() != window_ || !guarded->isVisible()) return false;
    if (event->isPointerEvent()) {
        const auto* pointer = static_cast<const QSinglePointEvent*>(event);
        return guarded->contains(guarded->mapFromScene(pointer->scenePosition()));
    }
    for (QQuickItem* item = window_->activeFocusItem(); item; item = item->parentItem())
        if (item == guarded) return true;
    return false;
}

bool InputGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return QQuickItem::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Expose:
        case QEvent::Show:
        case QEvent::Hide:
            // The window's own state is updated once the event is handled.
            QMetaObject::invokeMethod(this, &InputGuard::evaluate, Qt::QueuedConnection);
            break;
        case QEvent::FocusOut:
            // Its release goes elsewhere now.
            held_.clear();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            if (!open_ && covers(event)) return true;
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            const bool press = event->type() == QEvent::KeyPress;
            const bool taken = (!open_ && covers(event)) || held_.contains(key->key());
            if (press && taken) held_.insert(key->key());
            if (!press && !key->isAutoRepeat()) held_.remove(key->key());
            if (taken) return true;
            break;
        }
        default:
            break;
    }
    return QQuickItem::eventFilter(watched, event);
}

}  // namespace pontil
