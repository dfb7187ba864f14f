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
#include "Pontil/platform/Log.h"
#include "Pontil/platform/linux/X11WindowState.h"
#include "Pontil/ui/qml/MarkImages.h"
#include "Pontil/ui/qml/UiModule.h"

namespace pontil {

namespace {

struct Scene {
    const char* id;
    const char* title;
    int width;  // 0: sized by its content
    int height;
    // The Pontil.Ui type it shows; none until its view exists.
    const char* view;
};

// The windows in their order; the settings and call-audio windows follow
// their content.
constexpr Scene kScenes[] = {
    {"messages", "Messages", 900, 620, nullptr},
    {"photos", "Photos", 860, 640, nullptr},
    {"settings", "Settings", 0, 0, "SettingsWindow"},
    {"callAudio", "Call Audio", 0, 0, nullptr},
};

const Scene* scene(const QString& id) {
    for (const auto& scene : kScenes)
        if (id == scene.id) return &scene;
    return nullptr;
}

}  // namespace

AppScenes::AppScenes(std::shared_ptr<AppModel> model) : model_(std::move(model)) {}

AppScenes::~AppScenes() = default;

void AppScenes::showStatusItem() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Log("app").info("No system tray here; Pontil runs without its status icon");
        return;
    }
    QImage image = MarkImages::menuBarImage(2);
    QIcon icon(QPixmap::fromImage(image));
    icon.setIsMask(true);
    tray_ = new QSystemTrayIcon(icon, this);
    tray_->setToolTip("Pontil");
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason) { togglePanel(); });
    tray_->show();
}

void AppScenes::togglePanel() {
    if (!panel_) {
        // The panel's own view comes with the panel; until then an empty
        // frameless window stands where it will hang.
        panel_ = std::make_unique<QQuickWindow>();
        panel_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        panel_->setTitle("Pontil");
        panel_->resize(360, 480);
    }
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    if (auto* screen = QGuiApplication::screenAt(QCursor::pos())) {
        QRect area = screen->availableGeometry();
        panel_->setPosition(area.right() - panel_->width() - 8, area.top() + 8);
    }
    // A menu-bar application has no taskbar entry for any window; the hint
    // goes again with every show, since the desktop drops it on a hide.
    X11WindowState::keepOffTaskbar(*panel_);
    panel_->show();
    panel_->requestActivate();
}

bool AppScenes::panelShown() const {
    return panel_ && panel_->isVisible();
}

bool AppScenes::open(const QString& id) {
    if (!scene(id)) return false;
    auto& window = windows_[id];
    if (!window) window = makeWindow(id);
    X11WindowState::keepOffTaskbar(*window);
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
    if (shown.width > 0) window->resize(shown.width, shown.height);
    if (!shown.view) return window;

    if (!engine_) {
        engine_ = std::make_unique<QQmlEngine>();
        UiModule::prepare(*engine_);
        adapter_ = std::make_unique<ModelAdapter>(model_);
    }
    QQmlComponent component(engine_.get());
    component.setData(QByteArray("import Pontil.Ui\n") + shown.view + " {}\n",
                      QUrl(QStringLiteral("qrc:/scene-") + id + QStringLiteral(".qml")));
    // The model goes in before the view's bindings first run.
    auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(adapter_.get())}}));
    if (!item) {
        Log("app").error("Cannot make the " + id.toStdString() +
                         " window: " + component.errorString().toStdString());
        return window;
    }
    // The window is as large as its content and cannot be resized.
    QSize size(int(item->width()), int(item->height()));
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    window->resize(size);
    // Parented to the window's root item, so it goes with the window.
    item->setParent(window->contentItem());
    item->setParentItem(window->contentItem());
    return window;
}

}  // namespace pontil
