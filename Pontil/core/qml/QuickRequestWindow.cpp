#include "Pontil/core/qml/QuickRequestWindow.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include "Pontil/core/AppModel.h"
#include "Pontil/core/ModelPanelActions.h"
#include "Pontil/platform/Log.h"
#include "Pontil/ui/qml/UiModule.h"
#include "PontilKit/link/Device.h"

namespace pontil {

namespace {

constexpr int kWidth = 340;

// The window's content: the frame, the plain prompt (pairing) and the
// PontDrop prompt; one of the two shows.
const char* const kContent = R"(
import QtQuick
import Pontil.Ui
RequestWindow {
    property alias prompt: prompt
    property alias dropPrompt: dropPrompt
    RequestPrompt { id: prompt; width: parent.width }
    PontDropPrompt { id: dropPrompt; width: parent.width; visible: false }
}
)";

// Lays out positioners (innermost first) now rather than at the next frame,
// so the window is sized and centred once on its final height: a resize
// racing the window manager's first placement can lose the position.
void settle(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) settle(child);
    item->ensurePolished();
}

std::string summary(const PontDrop::Offer& offer) {
    if (offer.text) return *offer.text;
    if (offer.items.size() == 1) return offer.items.front().name;
    return std::to_string(offer.items.size()) + " files";
}

}  // namespace

QuickRequestWindow::Source QuickRequestWindow::modelSource(
    std::function<std::shared_ptr<AppModel>()> model) {
    Source source;
    source.alive = [model] { return model() != nullptr; };
    source.prompt = [model](const Request& request) -> std::optional<Prompt> {
        auto m = model();
        if (!m) return std::nullopt;
        if (request.kind == Request::Kind::pairing) {
            for (const auto& d : *m->devices)
                if (d.id == request.id)
                    return Prompt{std::string(d.type.rawValue()), d.name,
                                  d.code ? "Pairing code " + *d.code : std::string(), "Pair",
                                  "Reject"};
            return std::nullopt;
        }
        for (const auto& ask : *m->pontDropAsks)
            if (ask.offer.id == request.id)
                return Prompt{std::string(ask.deviceType.rawValue()),
                              ask.deviceName,
                              summary(ask.offer),
                              "Accept",
                              "Decline",
                              PontDropPromptLook::of(ask)};
        return std::nullopt;
    };
    source.answer = [model](const Request& request, bool accepted) {
        auto m = model();
        if (!m) return;
        if (request.kind == Request::Kind::pairing) {
            // The model drops the request once the pairing moves on, and the
            // controller's next update closes or switches the window.
            if (auto device = m->components().connected->device(request.id))
                accepted ? device->accept() : device->reject();
            return;
        }
        ModelPanelActions(m).answerPontDrop(request.id, accepted);
    };
    return source;
}

QuickRequestWindow::QuickRequestWindow(Source source, std::function<void(QWindow&)> decorate)
    : source_(std::move(source)), decorate_(std::move(decorate)) {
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
    if (!source_.alive || !source_.alive()) return false;
    if (!window_) makeWindow();
    if (!fill(request)) return false;
    request_ = request;
    window_->setTitle(request.kind == Request::Kind::pairing ? QStringLiteral("Pair")
                                                             : QStringLiteral("PontDrop"));
    window_->resize(kWidth, int(std::ceil(content_->implicitHeight())));
    if (QScreen* screen =
            window_->screen() ? window_->screen() : QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        window_->setPosition(area.x() + (area.width() - window_->width()) / 2,
                             area.y() + (area.height() - window_->height()) / 2);
    }
    if (decorate_) decorate_(*window_);
    window_->show();
    window_->raise();
    if (decorate_) decorate_(*window_);
    return true;
}

bool QuickRequestWindow::fill(const Request& request) {
    // An answer can bring the next request while its button's click is
    // still running: the old content goes once that returns.
    if (content_) {
        content_->setParentItem(nullptr);
        content_->deleteLater();
    }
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
    // The content takes its own height, which the window follows (the
    // content's WindowFitter), so a longer prompt grows the window.
    connect(item, &QQuickItem::implicitHeightChanged, item,
            [item] { item->setHeight(item->implicitHeight()); });
    connect(item, SIGNAL(closeClicked()), this, SLOT(userClosed()));

    auto* prompt = item->property("prompt").value<QQuickItem*>();
    auto* dropPrompt = item->property("dropPrompt").value<QQuickItem*>();
    for (QQuickItem* p : {prompt, dropPrompt}) {
        connect(p, SIGNAL(accepted()), this, SLOT(accept()));
        connect(p, SIGNAL(declined()), this, SLOT(decline()));
    }
    // A request whose device or ask has gone shows an empty window until the
    // model's next update.
    const auto shown = source_.prompt ? source_.prompt(request) : std::nullopt;
    if (shown) {
        auto text = [](const std::string& s) { return QString::fromStdString(s); };
        prompt->setProperty("deviceType", text(shown->deviceType));
        prompt->setProperty("name", text(shown->name));
        prompt->setProperty("detail", text(shown->detail));
        prompt->setProperty("acceptText", text(shown->acceptText));
        prompt->setProperty("declineText", text(shown->declineText));
    }
    const bool drop = shown && shown->pontDrop;
    if (drop) {
        auto text = [](const std::string& s) { return QString::fromStdString(s); };
        const auto& look = *shown->pontDrop;
        dropPrompt->setProperty("deviceType", text(shown->deviceType));
        dropPrompt->setProperty("name", text(shown->name));
        dropPrompt->setProperty("title", text(look.title));
        dropPrompt->setProperty("pairing", text(look.pairing.value_or("")));
        dropPrompt->setProperty("icon", look.icon.index());
        dropPrompt->setProperty("summary", text(look.summary));
        dropPrompt->setProperty("detail", text(look.detail.value_or("")));
        // Return accepts once the user activates the window.
        dropPrompt->forceActiveFocus();
    }
    prompt->setProperty("visible", shown.has_value() && !drop);
    dropPrompt->setProperty("visible", drop);
    settle(item);
    item->setHeight(item->implicitHeight());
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
    if (request_ && source_.answer) source_.answer(*request_, accepted);
}

}  // namespace pontil
