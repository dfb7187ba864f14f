#include "Pontil/screen/qml/ScreenWindowGuard.h"

#include <QEvent>
#include <QInputEvent>
#include <QKeyEvent>
#include <QWindow>
#include <utility>

#include "Pontil/ui/qml/PressTime.h"

namespace pontil {

ScreenWindowGuard::ScreenWindowGuard() {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        end();
        if (window_) qCDebug(inputGuardLog).noquote() << "open in" << window_->title();
    });
}

void ScreenWindowGuard::start(QWindow& window, bool keepFocusOff) {
    if (window_ != &window) {
        end();
        window_ = &window;
    }
    qCDebug(inputGuardLog).noquote() << "closed in" << window.title();
    opensAt_ = monotonicNow() + kInterval;
    timer_.start(kInterval);
    if (keepFocusOff && !window.isActive() && !focusKeptOff_) {
        focusKeptOff_ = true;
        window.setFlag(Qt::WindowDoesNotAcceptFocus, true);
    }
}

bool ScreenWindowGuard::open() const {
    return monotonicNow() >= opensAt_;
}

bool ScreenWindowGuard::drops(const QEvent& event) {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (open() && !madeBefore(static_cast<const QInputEvent&>(event), opensAt_))
                return false;
            pressDropped_ = true;
            return true;
        case QEvent::MouseButtonRelease:
            // The press it ends never reached the window.
            return std::exchange(pressDropped_, false);
        default:
            return false;
    }
}

bool ScreenWindowGuard::givesHand(const QEvent& event, bool held) {
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    if (handKey_ != 0 && key.key() == handKey_) {
        if (event.type() == QEvent::KeyRelease && !key.isAutoRepeat()) handKey_ = 0;
        return true;
    }
    const bool named = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    // A key held from before, or typed before the window could be read, is
    // no turn to it.
    if (!held || !named || event.type() != QEvent::KeyPress || key.isAutoRepeat() || !open() ||
        madeBefore(key, opensAt_))
        return false;
    handKey_ = key.key();
    return true;
}

void ScreenWindowGuard::end() {
    timer_.stop();
    if (focusKeptOff_ && window_) {
        // A click made meanwhile, read only once the window takes the
        // keyboard, would still give it the keyboard.
        dropPressesBefore(*window_, opensAt_);
        window_->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    }
    focusKeptOff_ = false;
}

}  // namespace pontil
