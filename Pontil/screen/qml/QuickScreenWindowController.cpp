#include "Pontil/screen/qml/QuickScreenWindowController.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "Pontil/core/qml/WindowContent.h"
#include "Pontil/screen/MirrorWindowLook.h"
#include "Pontil/screen/qml/MirrorBridge.h"

namespace pontil {

namespace {

const char* const kContent = R"(
import QtQuick
import Pontil.Screen
ScreenWindowView {}
)";

}  // namespace

QuickScreenWindowController::QuickScreenWindowController(QQmlEngine& engine,
                                                         std::shared_ptr<ScreenMirror> mirror,
                                                         std::shared_ptr<MainQueue> main,
                                                         std::shared_ptr<Defaults> defaults,
                                                         std::shared_ptr<Pasteboard> pasteboard)
    : ScreenWindowController(std::move(mirror)),
      main_(std::move(main)),
      defaults_(std::move(defaults)),
      pasteboard_(std::move(pasteboard)),
      engine_(engine) {}

QuickScreenWindowController::~QuickScreenWindowController() {
    if (window_) window_->disconnect(this);
    delete content_;
    delete bridge_;
}

bool QuickScreenWindowController::make() {
    bridge_ = new MirrorBridge(mirror, main_, pasteboard_);
    window_ = std::make_unique<QQuickWindow>();
    window_->setTitle(QString::fromUtf8(MirrorWindowLook::kTitle.data()));
    window_->setColor(Qt::black);
    auto* item = makeWindowContent(
        engine_, *window_, kContent, QUrl(QStringLiteral("qrc:/phone-screen.qml")),
        QStringLiteral("mirror"), static_cast<QObject*>(bridge_), "app", "the phone screen window");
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
    // Any close (the desktop's button, a key of the window manager) ends
    // the session.
    connect(window_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) closed();
    });
    // Turning to it is not enough to give the phone the hand: the window
    // manager activates it before it hands over the click that did, which
    // would reach the phone. A click once it has been seen gives it
    // (eventFilter).
    window_->installEventFilter(this);
    bridge_->setReach([this] {
        if (!guard_.open()) return false;
        if (bridge_->inputHeld()) giveHand();
        return true;
    });

    window_->setGeometry(keptWindowPlace(defaults_.get(), MirrorWindowLook::kPlaceKey,
                                         {MirrorWindowLook::kWidth, MirrorWindowLook::kHeight}));
    keepWithinScreen();
    follow();
    return true;
}

void QuickScreenWindowController::keepWithinScreen() {
    QRect place = window_->geometry();
    // The video's shape once one is known, else the window's own: a size
    // the desktop reports late may be one from before the fit.
    const double shape = shape_.isEmpty() ? double(place.width()) / std::max(1, place.height())
                                          : double(shape_.width) / double(shape_.height);
    int width = shape_.isEmpty() ? place.width() : int(std::lround(shape * place.height()));
    int height = place.height();
    // A window taller than the desktop's free area would put the bar of
    // phone buttons out of reach: the window with its frame stays inside
    // it.
    QRect room = place;
    if (QScreen* screen = window_->screen()) {
        room = screen->availableGeometry().marginsRemoved(window_->frameMargins());
        if (height > room.height()) {
            height = std::max(1, room.height());
            width = int(std::lround(shape * height));
        }
        if (width > room.width()) {
            width = std::max(1, room.width());
            height = std::max(1, int(std::lround(width / shape)));
        }
    }
    place.setSize(QSize(std::max(1, width), height));
    place.moveLeft(std::clamp(place.left(), room.left(), room.right() + 1 - place.width()));
    place.moveTop(std::clamp(place.top(), room.top(), room.bottom() + 1 - place.height()));
    if (place != window_->geometry()) window_->setGeometry(place);
}

void QuickScreenWindowController::show() {
    if (!window_ && !make()) return;
    giveHand();
    window_->setProperty("_q_showWithoutActivating", false);
    guard_.start(*window_, false);
    appear();
    window_->raise();
    window_->requestActivate();
    content_->forceActiveFocus();
}

void QuickScreenWindowController::showUnasked() {
    // Showing, it is left where it is and as it is: raised, it could get the
    // keyboard from a window manager that gives it to a raised window the
    // user turned to before.
    if (window_ && window_->isVisible()) {
        // Another phone took the session over: the hand the user gave the
        // last one is not its to have.
        if (mirror->deviceId != handFor_) {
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
    // the hand back from the phone until the user turns to it.
    bridge_->holdInput(true);
    window_->setProperty("_q_showWithoutActivating", true);
    guard_.start(*window_, true);
    appear();
    content_->forceActiveFocus();
}

void QuickScreenWindowController::appear() {
    window_->show();
    // The desktop's frame is known once the window is on screen, from its
    // first drawn frame on.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(window_.get(), &QQuickWindow::frameSwapped, this, [this, once] {
        disconnect(*once);
        if (!window_) return;
        keepWithinScreen();
        // Seen from its first frame on.
        guard_.start(*window_, false);
    });
}

void QuickScreenWindowController::giveHand() {
    bridge_->holdInput(false);
    handFor_ = mirror->deviceId;
}

bool QuickScreenWindowController::eventFilter(QObject* watched, QEvent* event) {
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

void QuickScreenWindowController::fit(PixelSize video) {
    if (!window_ || video.isEmpty()) return;
    // The height kept, the width from the video.
    const bool reshaped = !shape_.isEmpty() && !(shape_ == video);
    shape_ = video;
    const QRect before = window_->geometry();
    keepWithinScreen();
    // What was under the pointer moved.
    if (reshaped || window_->geometry() != before) guard_.start(*window_, false);
    keepPlace();
}

void QuickScreenWindowController::keepPlace() {
    if (!window_ || !defaults_) return;
    keepWindowPlace(defaults_.get(), MirrorWindowLook::kPlaceKey, window_->geometry());
}

void QuickScreenWindowController::closed() {
    keepPlace();
    shape_ = {};
    mirror->stop();
    // The window is gone after its close; the next show builds a new one.
    window_->disconnect(this);
    content_->deleteLater();
    content_ = nullptr;
    window_.release()->deleteLater();
    bridge_->deleteLater();
    bridge_ = nullptr;
}

}  // namespace pontil
