#include "Pontil/screen/qml/ScreenWindowGuard.h"

#include <QEvent>
#include <QWindow>
#include <utility>

namespace pontil {

ScreenWindowGuard::ScreenWindowGuard() {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ScreenWindowGuard::end);
}

void ScreenWindowGuard::start(QWindow& window, bool keepFocusOff) {
    if (window_ != &window) {
        end();
        window_ = &window;
    }
    since_.start();
    timer_.start(kInterval);
    if (keepFocusOff && !window.isActive() && !focusKeptOff_) {
        focusKeptOff_ = true;
        window.setFlag(Qt::WindowDoesNotAcceptFocus, true);
    }
}

bool ScreenWindowGuard::open() const {
    return !since_.isValid() || since_.elapsed() >= kInterval;
}

bool ScreenWindowGuard::drops(const QEvent& event) {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (open()) return false;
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
    if (focusKeptOff_ && window_) window_->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    focusKeptOff_ = false;
}

}  // namespace pontil
