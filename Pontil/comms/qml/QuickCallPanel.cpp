#include "Pontil/comms/qml/QuickCallPanel.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include "Pontil/comms/qml/CallBridge.h"
#include "Pontil/platform/Log.h"
#include "Pontil/ui/qml/HiddenWindows.h"

namespace pontil {

namespace {

constexpr char kCard[] = "import Pontil.Comms\nCallCard {}\n";

}  // namespace

struct QuickCallPanel::Panel {
    std::unique_ptr<QQuickWindow> window;
    QPointer<QQuickItem> card;
    QPointer<CallBridge> bridge;
    QPointer<QPropertyAnimation> fading;
};

QuickCallPanel::QuickCallPanel(QQmlEngine& engine, std::function<std::shared_ptr<AppModel>()> model,
                               std::function<void(QWindow&)> decorate,
                               std::function<bool()> composited)
    : model_(std::move(model)),
      decorate_(std::move(decorate)),
      composited_(std::move(composited)),
      engine_(engine) {}

QuickCallPanel::~QuickCallPanel() {
    // Nothing else owns the cards, and the program's engine outlives the panels.
    for (auto& [number, panel] : panels_) {
        delete panel->card;
        delete panel->bridge;
    }
}

std::optional<CallPanelController::Rect> QuickCallPanel::workArea() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    QRect area = screen->availableGeometry();
    return CallPanelController::Rect{area.x(), area.y(), area.width(), area.height()};
}

int QuickCallPanel::open(CallPanelController::Point at) {
    auto panel = std::make_unique<Panel>();
    auto window = std::make_unique<QQuickWindow>();
    releaseWhileHidden(*window);
    window->setTitle(QStringLiteral("Call"));
    // A plain window, not a tool one: window managers leave tool windows
    // out of Alt+Tab. It comes up without the keyboard (user time 0 at
    // mapping), yet takes it once the user turns to it, so Tab and Return
    // reach its buttons.
    window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setProperty("_q_showWithoutActivating", true);
    // Transparent corners need a compositing manager; without one they
    // would show black, so the card fills the window square instead.
    const bool square = composited_ && !composited_();
    window->setColor(square ? QColor(Qt::white) : QColor(Qt::transparent));
    window->resize(CallPanelController::kWidth, CallPanelController::kHeight);
    window->setPosition(at.x, at.y);
    window->setOpacity(0);
    window->create();
    window->installEventFilter(this);

    if (auto model = model_ ? model_() : nullptr) {
        panel->bridge = new CallBridge(model);
        QQmlComponent component(&engine_);
        component.setData(kCard, QUrl(QStringLiteral("qrc:/call-panel.qml")));
        auto* card = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("bridge"), QVariant::fromValue(panel->bridge.data())},
             {QStringLiteral("square"), square}}));
        if (card) {
            if (square) window->setColor(card->property("windowColor").value<QColor>());
            card->setParentItem(window->contentItem());
            panel->card = card;
        } else {
            Log("app").error("cannot make the call panel: " +
                             component.errorString().toStdString());
        }
    }
    if (decorate_) decorate_(*window);
    window->show();
    if (decorate_) decorate_(*window);
    panel->window = std::move(window);
    fade(*panel, 1);
    panels_[++made_] = std::move(panel);
    return made_;
}

void QuickCallPanel::front(int number) {
    auto found = panels_.find(number);
    if (found == panels_.end()) return;
    QQuickWindow& window = *found->second->window;
    // Shown, it stays above by its stay-on-top state and its content follows
    // the call by itself. It is not raised: a window manager may give the
    // keyboard to a raised window the user turned to before (xfwm4 does),
    // and the user's typing would then answer the call.
    if (window.isVisible()) return;
    // The user closed it (Alt+F4): the call's next news brings it back,
    // without the keyboard.
    if (decorate_) decorate_(window);
    window.show();
    if (decorate_) decorate_(window);
}

void QuickCallPanel::fadeOut(int number) {
    auto found = panels_.find(number);
    if (found != panels_.end()) fade(*found->second, 0);
}

void QuickCallPanel::close(int number) {
    auto found = panels_.find(number);
    if (found == panels_.end()) return;
    auto panel = std::move(found->second);
    panels_.erase(found);
    panel->window->hide();
    delete panel->card;
    delete panel->bridge;
}

bool QuickCallPanel::eventFilter(QObject* watched, QEvent* event) {
    // Closed by the user, a panel only hides: its window stays for the
    // call's next news to show again, while the call lasts.
    if (event->type() == QEvent::Close)
        for (auto& [number, panel] : panels_)
            if (panel->window.get() == watched) {
                panel->window->hide();
                return true;
            }
    return QObject::eventFilter(watched, event);
}

QQuickWindow* QuickCallPanel::window(int number) const {
    auto found = panels_.find(number);
    return found == panels_.end() ? nullptr : found->second->window.get();
}

void QuickCallPanel::fade(Panel& panel, double to) {
    if (panel.fading) panel.fading->stop();
    auto* animation = new QPropertyAnimation(panel.window.get(), "opacity", panel.window.get());
    animation->setDuration(int(CallPanelController::kFade.count()));
    animation->setStartValue(panel.window->opacity());
    animation->setEndValue(to);
    panel.fading = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace pontil
