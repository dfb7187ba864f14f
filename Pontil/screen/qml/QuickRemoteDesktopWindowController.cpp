#include "Pontil/screen/qml/QuickRemoteDesktopWindowController.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>
#include <memory>

#include "Pontil/core/qml/WindowContent.h"
#include "Pontil/screen/DesktopInput.h"
#include "Pontil/screen/qml/RemoteDesktopBridge.h"

namespace pontil {

namespace {

const char* const kRemoteDesktopContent = R"(
import QtQuick
import Pontil.Screen
RemoteDesktopView {}
)";

}  // namespace

QuickRemoteDesktopWindowController::QuickRemoteDesktopWindowController(
    QQmlEngine& engine, std::shared_ptr<RemoteDesktop> desktop, std::shared_ptr<Defaults> defaults)
    : RemoteDesktopWindowController(std::move(desktop)),
      defaults_(std::move(defaults)),
      engine_(engine) {}

QuickRemoteDesktopWindowController::~QuickRemoteDesktopWindowController() {
    if (window_) window_->disconnect(this);
    delete content_;
    delete bridge_;
}

bool QuickRemoteDesktopWindowController::make() {
    namespace Look = RemoteDesktopWindowLook;
    bridge_ = new RemoteDesktopBridge(desktop);
    window_ = std::make_unique<QQuickWindow>();
    window_->setColor(Qt::black);
    auto* item = makeWindowContent(engine_, *window_, kRemoteDesktopContent,
                                   QUrl(QStringLiteral("qrc:/remote-desktop.qml")),
                                   QStringLiteral("desktop"), static_cast<QObject*>(bridge_), "app",
                                   "the remote desktop window");
    if (!item) {
        window_.reset();
        delete bridge_;
        bridge_ = nullptr;
        return false;
    }
    content_ = item;
    auto follow = [this] { content_->setSize(window_->size()); };
    connect(window_.get(), &QWindow::widthChanged, this, follow);
    connect(window_.get(), &QWindow::heightChanged, this, follow);
    // Switching to another window leaves the other computer holding nothing.
    // Turning to it is not enough to give the computer the hand: the window
    // manager activates it before it hands over the click that did, which
    // would reach the computer. A click once it has been seen gives it
    // (eventFilter).
    connect(window_.get(), &QWindow::activeChanged, this, [this] {
        if (window_ && bridge_ && !window_->isActive()) bridge_->releaseAll();
    });
    connect(window_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) closed();
    });
    window_->installEventFilter(this);

    window_->setGeometry(
        keptWindowPlace(defaults_.get(), Look::kPlaceKey, {Look::kWidth, Look::kHeight}));
    follow();
    return true;
}

void QuickRemoteDesktopWindowController::show() {
    if (!window_ && !make()) return;
    giveHand();
    window_->setProperty("_q_showWithoutActivating", false);
    guard_.start(*window_, false);
    appear();
    window_->raise();
    window_->requestActivate();
    content_->forceActiveFocus();
}

void QuickRemoteDesktopWindowController::showUnasked() {
    // Showing, it is left where it is and as it is: raised, it could get the
    // keyboard from a window manager that gives it to a raised window the
    // user turned to before.
    if (window_ && window_->isVisible()) {
        // Another computer took the session over: the hand the user gave the
        // last one is not its to have.
        if (desktop->deviceId != handFor_) {
            bridge_->holdInput(true);
            // Its picture is another's now: a click aimed at the last one
            // is not the user's turning to this one.
            guard_.start(*window_, false);
        }
        return;
    }
    if (!window_ && !make()) return;
    handFor_.reset();
    // It comes up without the keyboard (user time 0 at mapping), and holds
    // the hand back from the computer until the user turns to it.
    bridge_->holdInput(true);
    window_->setProperty("_q_showWithoutActivating", true);
    guard_.start(*window_, true);
    appear();
    content_->forceActiveFocus();
}

void QuickRemoteDesktopWindowController::appear() {
    // The title is the name as it is now; a later rename leaves it.
    window_->setTitle(QString::fromStdString(RemoteDesktopWindowLook::title(*desktop->deviceName)));
    window_->show();
    // Seen from its first frame on.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(window_.get(), &QQuickWindow::frameSwapped, this, [this, once] {
        disconnect(*once);
        if (window_) guard_.start(*window_, false);
    });
}

void QuickRemoteDesktopWindowController::giveHand() {
    bridge_->holdInput(false);
    handFor_ = desktop->deviceId;
}

bool QuickRemoteDesktopWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (!window_ || watched != window_.get()) return QObject::eventFilter(watched, event);
    if (guard_.drops(*event)) return true;
    if (bridge_ && guard_.givesHand(*event, bridge_->inputHeld())) {
        if (bridge_->inputHeld()) giveHand();
        return true;
    }
    // The press itself stays unsent, as every press made while held; what
    // follows it is the device's.
    if (event->type() == QEvent::MouseButtonPress && bridge_ && bridge_->inputHeld())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (window_ && bridge_) giveHand();
            },
            Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void QuickRemoteDesktopWindowController::fit(PixelSize picture) {
    if (!window_ || picture.isEmpty()) return;
    const int width = window_->width();
    const int height =
        int(std::lround(double(width) * double(picture.height) / double(picture.width)));
    if (height != window_->height()) {
        window_->resize(width, height);
        // What was under the pointer moved.
        guard_.start(*window_, false);
    }
    keepPlace();
}

void QuickRemoteDesktopWindowController::keepPlace() {
    if (!window_ || !defaults_) return;
    keepWindowPlace(defaults_.get(), RemoteDesktopWindowLook::kPlaceKey, window_->geometry());
}

void QuickRemoteDesktopWindowController::closed() {
    keepPlace();
    bridge_->releaseAll();
    desktop->stop();
    window_->disconnect(this);
    content_->deleteLater();
    content_ = nullptr;
    window_.release()->deleteLater();
    bridge_->deleteLater();
    bridge_ = nullptr;
}

}  // namespace pontil
