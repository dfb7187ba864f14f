#include "Pontil/core/qml/QuickSharePickerWindow.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <cmath>

#include "Pontil/core/qml/WindowContent.h"
#include "Pontil/share/SharePickerLook.h"
#include "Pontil/ui/qml/HiddenWindows.h"

namespace pontil {

namespace {

const char* const kPickerContent = R"(
import QtQuick
import Pontil.Share
SharePickerView {}
)";

const char* trailingName(SharePickerLook::Trailing t) {
    switch (t) {
        case SharePickerLook::Trailing::stopAsking:
            return "stopAsking";
        case SharePickerLook::Trailing::progress:
            return "progress";
        case SharePickerLook::Trailing::sentMark:
            return "sent";
        case SharePickerLook::Trailing::failedMark:
            return "failed";
        case SharePickerLook::Trailing::sendButton:
            return "send";
        case SharePickerLook::Trailing::radarButton:
            return "radar";
    }
    return "";
}

void settlePicker(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) settlePicker(child);
    item->ensurePolished();
}

}  // namespace

QuickSharePickerWindow::QuickSharePickerWindow(QQmlEngine& engine, SharePicker& picker,
                                               std::function<void(QWindow&)> decorate)
    : picker_(picker), decorate_(std::move(decorate)), engine_(engine) {}

QuickSharePickerWindow::~QuickSharePickerWindow() {
    // Going with the picker is no close of a showing.
    if (window_) window_->disconnect(this);
    delete content_;
}

bool QuickSharePickerWindow::make() {
    window_ = std::make_unique<QQuickWindow>();
    releaseWhileHidden(*window_);
    window_->setFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    window_->setTitle(QString::fromUtf8(SharePickerLook::kWindowTitle));
    auto* item = makeWindowContent(
        engine_, *window_, kPickerContent, QUrl(QStringLiteral("qrc:/share-picker.qml")),
        QStringLiteral("picker"), static_cast<QObject*>(this), "app", "the picker window");
    if (!item) {
        window_.reset();
        return false;
    }
    content_ = item;
    // Any close (the desktop's button, Cancel, Escape, the close after a
    // send) ends the showing; the window stays for the next one.
    connect(window_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) picker_.windowClosed();
    });
    return true;
}

void QuickSharePickerWindow::present() {
    if (!window_ && !make()) return;
    settlePicker(content_);
    const int width = int(SharePickerLook::kWidth);
    const int height = std::max(1, int(std::ceil(content_->implicitHeight())));
    window_->resize(width, height);
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        window_->setPosition(area.x() + (area.width() - width) / 2,
                             area.y() + (area.height() - height) / 2);
    }
    // Each showing starts the keyboard at the top, not where the last one
    // left it.
    content_->forceActiveFocus();
    if (decorate_) decorate_(*window_);
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void QuickSharePickerWindow::close() {
    // The hide comes back through visibleChanged, which ends the showing.
    if (window_ && window_->isVisible()) window_->hide();
}

QString QuickSharePickerWindow::title() const {
    return QString::fromStdString(SharePickerLook::title(picker_.request()));
}

QString QuickSharePickerWindow::icon() const {
    return QString::fromStdString(SharePickerLook::icon(picker_.request()));
}

QVariantList QuickSharePickerWindow::rows() const {
    QVariantList list;
    for (const auto& d : picker_.targets()) {
        const bool paired = d.pairState == PairState::paired;
        const bool pickedLast = picker_.sentTo() == d.id;
        const auto offer = picker_.offerFor(d.id);
        list << QVariantMap{
            {"id", QString::fromStdString(d.id)},
            {"name", QString::fromStdString(d.name)},
            {"type", QString::fromStdString(std::string(d.type.rawValue()))},
            {"status", QString::fromStdString(SharePickerLook::status(paired, pickedLast, offer))},
            {"trailing", trailingName(SharePickerLook::trailing(paired, pickedLast, offer))},
            {"progress", offer ? SharePickerLook::progress(*offer) : 0.0},
            {"waiting", offer && offer->stage == PontDropSend::Stage::waiting}};
    }
    return list;
}

void QuickSharePickerWindow::pick(const QString& id) {
    for (const auto& d : picker_.targets())
        if (d.id == id.toStdString()) return picker_.pick(d);
}

void QuickSharePickerWindow::stopAsking(const QString& id) {
    picker_.stopAsking(id.toStdString());
}

}  // namespace pontil
