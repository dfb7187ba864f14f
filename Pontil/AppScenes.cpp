#include "Pontil/AppScenes.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include "Pontil/core/AppModel.h"
#include "Pontil/core/qml/ModelAdapter.h"
#include "Pontil/panel/qml/MenuPanelWindow.h"
#include "Pontil/platform/Log.h"
#include "Pontil/platform/linux/QtMimeTypes.h"
#include "Pontil/platform/linux/X11WindowState.h"
#include "Pontil/ui/qml/HiddenWindows.h"
#include "Pontil/ui/qml/StatusIcon.h"

namespace pontil {

namespace {

struct Scene {
    const char* id;
    const char* title;
    int width;  // 0: sized by its content
    int height;
    // The type it shows; none until its view exists.
    const char* view;
    // The QML module of the view.
    const char* module = "Pontil.Ui";
    // Resizable down to this size; 0: as large as its content, fixed.
    int minWidth = 0;
    int minHeight = 0;
};

// The windows in their order; the settings and call-audio windows follow
// their content.
constexpr Scene kScenes[] = {
    {"messages", "Messages", 900, 620, "MessagesWindow", "Pontil.Comms", 760, 500},
    {"photos", "Photos", 860, 640, "PhotosWindow", "Pontil.Media", 640, 460},
    {"settings", "Settings", 0, 0, "SettingsWindow"},
    {"callAudio", "Call Audio", 0, 0, "CallAudioWindow", "Pontil.Comms"},
};

const Scene* scene(const QString& id) {
    for (const auto& scene : kScenes)
        if (id == scene.id) return &scene;
    return nullptr;
}

}  // namespace

AppScenes::AppScenes(QQmlEngine& engine, std::shared_ptr<AppModel> model, PanelCards cards)
    : model_(std::move(model)), cards_(std::move(cards)), engine_(engine) {}

AppScenes::~AppScenes() = default;

void AppScenes::showStatusItem() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Log("app").info("No system tray here; Pontil runs without its status icon");
        return;
    }
    // The icon reads on light and dark trays alike; the views' theme
    // follows the desktop's scheme.
    tray_ = new QSystemTrayIcon(this);
    StatusIcon::followDesktop(tray_);
    tray_->setIcon(StatusIcon::icon());
    tray_->setToolTip("Pontil");
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason) { togglePanel(); });
    tray_->show();
}

void AppScenes::makePanel() {
    if (panel_) return;
    MenuPanelView::Actions actions;
    QPointer<AppScenes> self(this);
    actions.openWindow = [self](const QString& id) {
        if (self) self->open(id);
    };
    actions.quit = [] { QGuiApplication::quit(); };
    actions.types = std::make_shared<QtMimeTypes>();
    actions.cards = cards_;
    // A menu-bar application has no taskbar entry for any window; the
    // hint goes again with every show, since the desktop drops it on a
    // hide.
    panel_ = std::make_unique<MenuPanelWindow>(engine_, model_, std::move(actions),
                                               &X11WindowState::keepOffTaskbar);
    panel_->setPointerHeld(&X11WindowState::pointerButtonHeld);
    panel_->setServerClock(&X11WindowState::serverTime);
}

std::optional<QRect> AppScenes::iconPlace() const {
    // Hosts that say where the icon is give its rectangle; others give an
    // empty one, and the panel opens at the pointer.
    if (tray_ && tray_->geometry().isValid() && !tray_->geometry().isEmpty())
        return tray_->geometry();
    return std::nullopt;
}

void AppScenes::togglePanel() {
    makePanel();
    panel_->toggle(iconPlace());
}

void AppScenes::showPanel(const QString& card) {
    makePanel();
    if (!panel_->isShown()) panel_->show(iconPlace());
    panel_->reveal(card);
}

bool AppScenes::panelShown() const {
    return panel_ && panel_->isShown();
}

QQuickWindow* AppScenes::panelWindow() const {
    return panel_ ? panel_->window() : nullptr;
}

bool AppScenes::open(const QString& id) {
    if (!scene(id)) return false;
    auto& window = windows_[id];
    // The scenes are ordinary windows: on the taskbar, reached with Alt+Tab.
    if (!window) window = makeWindow(id);
    window->show();
    window->raise();
    window->requestActivate();
    return true;
}

QQuickWindow* AppScenes::window(const QString& id) const {
    auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.get();
}

std::unique_ptr<QQuickWindow> AppScenes::makeWindow(const QString& id) {
    const Scene& shown = *scene(id);
    auto window = std::make_unique<QQuickWindow>();
    window->setTitle(shown.title);
    releaseWhileHidden(*window);
    if (shown.width > 0) window->resize(shown.width, shown.height);
    if (!shown.view) return window;

    if (!adapter_) adapter_ = std::make_unique<ModelAdapter>(model_);
    QQmlComponent component(&engine_);
    component.setData(QByteArray("import ") + shown.module + "\n" + shown.view + " {}\n",
                      QUrl(QStringLiteral("qrc:/scene-") + id + QStringLiteral(".qml")));
    // The model goes in before the view's bindings first run.
    auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(adapter_.get())}}));
    if (!item) {
        Log("app").error("Cannot make the " + id.toStdString() +
                         " window: " + component.errorString().toStdString());
        return window;
    }
    // Parented to the window's root item, so it goes with the window.
    item->setParent(window->contentItem());
    item->setParentItem(window->contentItem());
    if (shown.minWidth > 0) {
        // Resizable: the content follows the window.
        window->setMinimumSize(QSize(shown.minWidth, shown.minHeight));
        item->setSize(window->size());
        QQuickItem* content = item;
        QObject::connect(window.get(), &QWindow::widthChanged, item,
                         [content](int width) { content->setWidth(width); });
        QObject::connect(window.get(), &QWindow::heightChanged, item,
                         [content](int height) { content->setHeight(height); });
        return window;
    }
    // The window is as large as its content and cannot be resized.
    QSize size(int(item->width()), int(item->height()));
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    window->resize(size);
    return window;
}

}  // namespace pontil
