#include "Pontil/core/qml/QuickRequestWindow.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include "Pontil/core/AppModel.h"
#include "Pontil/platform/Log.h"
#include "Pontil/ui/qml/UiModule.h"
#include "PontilKit/Device.h"

namespace pontil {

namespace {

constexpr int kWidth = 340;

// The window's content: the frame and, until the pairing and PontDrop
// prompts come with their features, one plain prompt for both.
const char* const kContent = R"(
import QtQuick
import Pontil.Ui
RequestWindow {
    property alias prompt: prompt
    RequestPrompt { id: prompt; width: parent.width }
}
)";

QString summary(const PontDrop::Offer& offer) {
    if (offer.text) return QString::fromStdString(*offer.text);
    if (offer.items.size() == 1) return QString::fromStdString(offer.items.front().name);
    return QStringLiteral("%1 files").arg(offer.items.size());
}

}  // namespace

QuickRequestWindow::QuickRequestWindow(std::function<std::shared_ptr<AppModel>()> model,
                                       std::function<void(QWindow&)> decorate)
    : model_(std::move(model)), decorate_(std::move(decorate)) {
    UiModule::prepare(engine_);
}

QuickRequestWindow::~QuickRequestWindow() {
    delete content_;
}

void QuickRequestWindow::makeWindow() {
    window_ = std::make_unique<QQuickWindow>();
    window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // In front, but the keyboard stays where the user is typing.
    window_->setProperty("_q_showWithoutActivating", true);
    window_->setColor(Qt::transparent);
    window_->create();
    // The desktop closing the window is the user's close too.
    connect(window_.get(), SIGNAL(closing(QQuickCloseEvent*)), this, SLOT(userClosed()));
}

bool QuickRequestWindow::show(const Request& request) {
    auto model = model_ ? model_() : nullptr;
    if (!model) return false;
    if (!window_) makeWindow();
    if (!fill(*model, request)) return false;
    request_ = request;
    window_->setTitle(request.kind == Request::Kind::pairing ? QStringLiteral("Pair")
                                                             : QStringLiteral("PontDrop"));
    window_->resize(kWidth, int(std::ceil(content_->implicitHeight())));
    if (QScreen* screen =
            window_->screen() ? window_->screen() : QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        window_->setPosition(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
    if (decorate_) decorate_(*window_);
    window_->show();
    window_->raise();
    if (decorate_) decorate_(*window_);
    return true;
}

bool QuickRequestWindow::fill(AppModel& model, const Request& request) {
    delete content_;
    QQmlComponent component(&engine_);
    component.setData(kContent, QUrl(QStringLiteral("qrc:/request-window.qml")));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (!item) {
        Log("app").error("cannot make the request window: " +
                         component.errorString().toStdString());
        return false;
    }
    content_ = item;
    item->setParentItem(window_->contentItem());
    item->setWidth(kWidth);
    // The window follows the content's height, so a longer prompt grows it.
    connect(item, &QQuickItem::implicitHeightChanged, item,
            [item] { item->setHeight(item->implicitHeight()); });
    item->setHeight(item->implicitHeight());
    connect(item, SIGNAL(closeClicked()), this, SLOT(userClosed()));

    QObject* prompt = item->property("prompt").value<QObject*>();
    connect(prompt, SIGNAL(accepted()), this, SLOT(accept()));
    connect(prompt, SIGNAL(declined()), this, SLOT(decline()));
    // A request whose device or ask has gone shows an empty window until the
    // model's next update.
    bool found = false;
    if (request.kind == Request::Kind::pairing) {
        for (const auto& d : *model.devices) {
            if (d.id != request.id) continue;
            prompt->setProperty("deviceType",
                                QString::fromStdString(std::string(d.type.rawValue())));
            prompt->setProperty("name", QString::fromStdString(d.name));
            prompt->setProperty(
                "detail",
                d.code ? QStringLiteral("Pairing code %1").arg(QString::fromStdString(*d.code))
                       : QString());
            prompt->setProperty("acceptText", QStringLiteral("Pair"));
            prompt->setProperty("declineText", QStringLiteral("Reject"));
            found = true;
            break;
        }
    } else {
        for (const auto& ask : *model.pontDropAsks) {
            if (ask.offer.id != request.id) continue;
            prompt->setProperty("deviceType",
                                QString::fromStdString(std::string(ask.deviceType.rawValue())));
            prompt->setProperty("name", QString::fromStdString(ask.deviceName));
            prompt->setProperty("detail", summary(ask.offer));
            prompt->setProperty("acceptText", QStringLiteral("Accept"));
            prompt->setProperty("declineText", QStringLiteral("Decline"));
            found = true;
            break;
        }
    }
    prompt->setProperty("visible", found);
    return true;
}

void QuickRequestWindow::close() {
    request_.reset();
    if (window_) window_->hide();
}

bool QuickRequestWindow::visible() const {
    return window_ && window_->isVisible() && window_->visibility() != QWindow::Minimized;
}

void QuickRequestWindow::userClosed() {
    request_.reset();
    if (window_) window_->hide();
    if (closedByUser_) closedByUser_();
}

void QuickRequestWindow::answer(bool accepted) {
    auto model = model_ ? model_() : nullptr;
    if (!model || !request_) return;
    if (request_->kind == Request::Kind::pairing) {
        // The model drops the request once the pairing moves on, and the
        // controller's next update closes or switches the window.
        if (auto device = model->components().connected->device(request_->id))
            accepted ? device->accept() : device->reject();
        return;
    }
    Log("app").info("PontDrop asks cannot be answered yet");
}

}  // namespace pontil
