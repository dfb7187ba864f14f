#include "Pontil/AppScenes.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include "Pontil/core/AppModel.h"
#include "Pontil/platform/Log.h"
#include "Pontil/platform/linux/X11WindowState.h"
#include "Pontil/ui/qml/MarkImages.h"

namespace pontil {

namespace {

struct Scene {
    const char* id;
    const char* title;
    int width;  // 0: sized by its content
    int height;
};

// The windows in their order; the settings and call-audio windows follow
// their content.
constexpr Scene kScenes[] = {
    {"messages", "Messages", 900, 620},
    {"photos", "Photos", 860, 640},
    {"settings", "Settings", 0, 0},
    {"callAudio", "Call Audio", 0, 0},
};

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
    for (const auto& scene : kScenes) {
        if (id != scene.id) continue;
        auto& window = windows_[id];
        if (!window) {
            window = std::make_unique<QQuickWindow>();
            window->setTitle(scene.title);
            if (scene.width > 0) window->resize(scene.width, scene.height);
        }
        X11WindowState::keepOffTaskbar(*window);
        window->show();
        window->raise();
        window->requestActivate();
        return true;
    }
    return false;
}

}  // namespace pontil
