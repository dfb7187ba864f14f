#include "Pontil/screen/qml/ScreenWindowGuard.h"

#include <QEvent>
#include <QInputEvent>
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
