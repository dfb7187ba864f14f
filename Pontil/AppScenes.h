#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>

class QQuickWindow;
class QSystemTrayIcon;

namespace pontil {

class AppModel;
class MenuPanelWindow;

// The program's surfaces: the tray icon, which toggles the panel window, and
// one window per scene id, made on first open and brought forward after.
// Main thread only.
class AppScenes : public QObject {
    Q_OBJECT
  public:
    explicit AppScenes(std::shared_ptr<AppModel> model);
    ~AppScenes() override;

    // Shows the tray icon, or logs once that there is no tray and goes on.
    void showStatusItem();
    // Opens or closes the panel.
    void togglePanel();
    bool panelShown() const;
    QQuickWindow* panelWindow() const;
    // Opens the window of "messages", "photos", "settings" or "callAudio";
    // false for any other id.
    bool open(const QString& id);

    QSystemTrayIcon* statusItem() const { return tray_; }

  private:
    std::shared_ptr<AppModel> model_;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<MenuPanelWindow> panel_;
    std::map<QString, std::unique_ptr<QQuickWindow>> windows_;
};

}  // namespace pontil
