#include "Pontil/media/qml/QuickTvRemoteWindowController.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <sstream>

#include "Pontil/core/qml/WindowContent.h"
#include "Pontil/media/qml/TvRemoteBridge.h"

namespace pontil {

namespace {

const char* const kRemoteContent = R"(
import QtQuick
import Pontil.Media
TvRemoteWindow {}
)";

}  // namespace

QuickTvRemoteWindowController::QuickTvRemoteWindowController(
    QQmlEngine& engine, std::function<std::shared_ptr<AppModel>()> model,
    std::shared_ptr<Defaults> defaults)
    : model_(std::move(model)), defaults_(std::move(defaults)), engine_(engine) {}

QuickTvRemoteWindowController::~QuickTvRemoteWindowController() {
    if (window_) window_->disconnect(this);
    delete content_;
    window_.reset();
    delete bridge_;
}

bool QuickTvRemoteWindowController::make(const std::shared_ptr<AppModel>& model) {
    bridge_ = new TvRemoteBridge(model);
    window_ = std::make_unique<QQuickWindow>();
    window_->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                      Qt::WindowMinimizeButtonHint);
    window_->setMinimumSize(QSize(kWidth, kHeight));
    window_->setMaximumSize(QSize(kWidth, kHeight));
    auto* item = makeWindowContent(
        engine_, *window_, kRemoteContent, QUrl(QStringLiteral("qrc:/tv-remote.qml")),
        QStringLiteral("remote"), static_cast<QObject*>(bridge_), "app", "the TV remote window");
    if (!item) {
        window_.reset();
        delete bridge_;
        bridge_ = nullptr;
        return false;
    }
    content_ = item;
    item->setSize(QSizeF(kWidth, kHeight));
    // Hiding or closing the window, or another window taking the focus,
    // lets the pointer go.
    connect(window_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) {
            release();
            keepPlace();
        }
    });
    connect(window_.get(), &QWindow::activeChanged, this, [this] {
        if (!window_->isActive()) release();
    });

    QRect place(0, 0, kWidth, kHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        place.moveCenter(screen->availableGeometry().center());
    if (defaults_) {
        std::istringstream kept(defaults_->string(kPlaceKey).value_or(""));
        int x, y;
        if (kept >> x >> y) place.moveTopLeft(QPoint(x, y));
    }
    window_->setGeometry(place);
    return true;
}

void QuickTvRemoteWindowController::show(const std::string& deviceId, const std::string& name) {
    auto model = model_ ? model_() : nullptr;
    if (!model) return;
    if (!window_ && !make(model)) return;
    window_->setTitle(QString::fromStdString(name + " remote"));
    bridge_->setDevice(QString::fromStdString(deviceId));
    window_->show();
    window_->raise();
    window_->requestActivate();
    // Typing goes to the pad from the start.
    if (auto* pad = content_->findChild<QQuickItem*>(QStringLiteral("touchpad")))
        pad->forceActiveFocus();
}

void QuickTvRemoteWindowController::release() {
    if (bridge_) bridge_->pad().release();
}

void QuickTvRemoteWindowController::keepPlace() {
    if (!window_ || !defaults_) return;
    const QRect g = window_->geometry();
    std::ostringstream place;
    place << g.x() << ' ' << g.y();
    defaults_->set(kPlaceKey, JSONValue(place.str()));
}

}  // namespace pontil
