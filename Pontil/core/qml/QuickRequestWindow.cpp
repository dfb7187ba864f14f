#include "Pontil/core/qml/QuickRequestWindow.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include "Pontil/core/AppModel.h"
#include "Pontil/core/AppPanelModel.h"
#include "Pontil/core/ModelPanelActions.h"
#include "Pontil/core/qml/WindowContent.h"
#include "Pontil/panel/PairingPresenter.h"
#include "Pontil/platform/Log.h"
#include "Pontil/ui/qml/HiddenWindows.h"
#include "PontilKit/link/Device.h"

namespace pontil {

namespace {

constexpr int kWidth = 340;

// The window's content: the frame, the pairing prompt and the PontDrop
// prompt; one of the two shows.
const char* const kContent = R"(
import QtQuick
import Pontil.Ui
RequestWindow {
    property alias prompt: prompt
    property alias dropPrompt: dropPrompt
    PairingPrompt { id: prompt; width: parent.width; holdsWindowFocus: true }
    PontDropPrompt { id: dropPrompt; width: parent.width; visible: false; holdsWindowFocus: true }
}
)";

// Lays out positioners (innermost first) now rather than at the next frame,
// so the window is sized and centred once on its final height: a resize
// racing the window manager's first placement can lose the position.
void settle(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) settle(child);
    item->ensurePolished();
}

}  // namespace

QuickRequestWindow::Source QuickRequestWindow::modelSource(
    std::function<std::shared_ptr<AppModel>()> model) {
    Source source;
    source.alive = [model] { return model() != nullptr; };
    source.prompt = [model](const Request& request) -> std::optional<Prompt> {
        auto m = model();
        if (!m) return std::nullopt;
        Prompt prompt;
        prompt.computerType =
            m->identity().deviceType == DeviceType::desktop ? "desktop" : "laptop";
        if (request.kind == Request::Kind::pairing) {
            for (const auto& d : *m->devices)
                if (d.id == request.id) {
                    const auto face = PairingPresenter::face(AppPanelModel::panelDevice(d));
                    prompt.deviceType = std::string(d.type.rawValue());
                    prompt.name = d.name;
                    prompt.pairing = Pairing{face.title, face.hint, d.code, face.waits};
                    return prompt;
                }
            return std::nullopt;
        }
        for (const auto& ask : *m->pontDropAsks)
            if (ask.offer.id == request.id) {
                prompt.deviceType = std::string(ask.deviceType.rawValue());
                prompt.name = ask.deviceName;
                prompt.pontDrop = PontDropPromptLook::of(ask);
                return prompt;
            }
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

QuickRequestWindow::QuickRequestWindow(QQmlEngine& engine, Source source,
                                       std::function<void(QWindow&)> decorate,
                                       std::function<void(QWindow&)> seen)
    : source_(std::move(source)),
      decorate_(std::move(decorate)),
      seen_(std::move(seen)),
      engine_(engine) {}

QuickRequestWindow::~QuickRequestWindow() {
    // Nothing else owns them, and the program's engine outlives this window.
    for (const auto& old : retired_) delete old;
    delete content_;
}

void QuickRequestWindow::makeWindow() {
    window_ = std::make_unique<QQuickWindow>();
    releaseWhileHidden(*window_);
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
    // Mapped, it comes up on top; shown already, it keeps its place above,
    // unraised: a window manager may give the keyboard to a raised window
    // the user turned to before, where the user's typing would answer the
    // next request.
    window_->show();
    if (decorate_) decorate_(*window_);
    return true;
}

bool QuickRequestWindow::fill(const Request& request) {
    // An answer can bring the next request while its button's click is
    // still running: the old content goes once that returns.
    if (content_) {
        // Hidden first, so its animations stop at once.
        content_->setVisible(false);
        content_->setParentItem(nullptr);
        content_->deleteLater();
        std::erase_if(retired_, [](const QPointer<QQuickItem>& old) { return old.isNull(); });
        retired_.push_back(content_);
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
    auto text = [](const std::string& s) { return QString::fromStdString(s); };
    const bool pairing = shown && shown->pairing;
    if (pairing) {
        const auto& face = *shown->pairing;
        const auto boxes = PairingPresenter::codeBoxes(face.code.value_or(""));
        QStringList digits;
        for (const auto& digit : boxes.digits) digits << text(digit);
        prompt->setProperty("deviceType", text(shown->deviceType));
        prompt->setProperty("computerType", text(shown->computerType));
        prompt->setProperty("title", text(face.title));
        prompt->setProperty("hint", text(face.hint));
        prompt->setProperty("waits", face.waits);
        prompt->setProperty("hasCode", face.code.has_value());
        prompt->setProperty("digits", digits);
        prompt->setProperty("half", int(boxes.half));
        prompt->setProperty("codeLabel", text(boxes.accessibilityLabel));
        // Return pairs once the user turns to the window after its guard.
        prompt->forceActiveFocus();
    }
    const bool drop = shown && shown->pontDrop;
    if (drop) {
        const auto& look = *shown->pontDrop;
        dropPrompt->setProperty("deviceType", text(shown->deviceType));
        dropPrompt->setProperty("name", text(shown->name));
        dropPrompt->setProperty("title", text(look.title));
        dropPrompt->setProperty("pairing", text(look.pairing.value_or("")));
        dropPrompt->setProperty("icon", look.icon.index());
        dropPrompt->setProperty("summary", text(look.summary));
        dropPrompt->setProperty("detail", text(look.detail.value_or("")));
        // Return accepts once the user turns to the window after its guard.
        dropPrompt->forceActiveFocus();
    }
    prompt->setProperty("visible", pairing);
    dropPrompt->setProperty("visible", drop);
    // Until then the window switcher passes it by, so no Alt+Tab made for
    // another window turns to it before the user has seen it.
    whenGuardOpens(drop ? *dropPrompt : *prompt, *window_, seen_);
    settle(item);
    item->setHeight(item->implicitHeight());
    return true;
}

void QuickRequestWindow::close() {
    request_.reset();
    // A hidden window runs no animation; the next show makes new content.
    if (content_) content_->setVisible(false);
    if (window_) window_->hide();
}

bool QuickRequestWindow::visible() const {
    return window_ && window_->isVisible() && window_->visibility() != QWindow::Minimized;
}

void QuickRequestWindow::userClosed() {
    request_.reset();
    if (content_) content_->setVisible(false);
    if (window_) window_->hide();
    if (closedByUser_) closedByUser_();
}

void QuickRequestWindow::answer(bool accepted) {
    if (request_ && source_.answer) source_.answer(*request_, accepted);
}

}  // namespace pontil
