#include "QuickFindAlert.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <cmath>
#include <utility>

#include "Pontil/core/qml/WindowContent.h"
#include "Pontil/ui/qml/HiddenWindows.h"

namespace pontil {

namespace {

const char* const kFindAlertContent = R"(
import QtQuick
import Pontil.Services
FindAlertView {}
)";

}  // namespace

QuickFindAlert::QuickFindAlert(QQmlEngine& engine, std::function<void(QWindow&)> decorate,
                               std::function<void(QWindow&)> seen)
    : engine_(engine), decorate_(std::move(decorate)), seen_(std::move(seen)) {}

QuickFindAlert::~QuickFindAlert() {
    // Going away is no answer of the user's.
    if (window_) window_->disconnect(this);
    delete content_;
}

bool QuickFindAlert::make() {
    window_ = std::make_unique<QQuickWindow>();
    releaseWhileHidden(*window_);
    window_->setFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    window_->setTitle(QStringLiteral("Pontil"));
    auto* item = makeWindowContent(
        engine_, *window_, kFindAlertContent, QUrl(QStringLiteral("qrc:/find-alert.qml")),
        QStringLiteral("alert"), static_cast<QObject*>(this), "find", "the alert");
    if (!item) {
        window_.reset();
        return false;
    }
    content_ = item;
    // Left for another window before it was answered, it can be found
    // again with the window switcher once it could be read.
    whenGuardOpens(*content_, *window_, seen_);
    // However the window closes (the button, the desktop's close button),
    // the alert is answered and the sound stops.
    connect(window_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) closed();
    });
    return true;
}

void QuickFindAlert::show(const Texts& texts, std::function<void()> answered) {
    texts_ = texts;
    answered_ = std::move(answered);
    Q_EMIT changedTexts();
    if (!window_ && !make()) {
        // No window to answer: the request ends at once.
        closed();
        return;
    }
    content_->ensurePolished();
    const int width = std::max(1, int(std::ceil(content_->implicitWidth())));
    const int height = std::max(1, int(std::ceil(content_->implicitHeight())));
    content_->setSize(QSizeF(width, height));
    window_->resize(width, height);
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        window_->setPosition(area.x() + (area.width() - width) / 2,
                             area.y() + (area.height() - height) / 3);
    }
    if (decorate_) decorate_(*window_);
    // Each alert starts at the alert itself, which a screen reader reads
    // with its title and message, not at the button an earlier one left
    // the keys on.
    content_->forceActiveFocus();
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void QuickFindAlert::foundIt() {
    if (window_ && window_->isVisible()) window_->hide();
}

void QuickFindAlert::closed() {
    if (auto answered = std::exchange(answered_, nullptr)) answered();
}

}  // namespace pontil
