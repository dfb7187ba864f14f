#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QRect>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "Pontil/core/qml/PanelCards.h"

class QQuickWindow;
class QSystemTrayIcon;

namespace pontil {

class AppModel;
class MenuPanelWindow;
class ModelAdapter;

// The program's surfaces: the tray icon, which toggles the panel window, and
// one window per scene id, made on first open and brought forward after.
// Main thread only.
class AppScenes : public QObject {
    Q_OBJECT
  public:
    // `engine`: the program's one QML engine, which every view of the
    // program is made in and which outlives the scenes. `cards`: the panel
    // cards the features' views bring.
    AppScenes(QQmlEngine& engine, std::shared_ptr<AppModel> model, PanelCards cards = {});
    ~AppScenes() override;

    // Shows the tray icon, or logs once that there is no tray and goes on.
    void showStatusItem();
    // Opens or closes the panel.
    void togglePanel();
    // Opens the panel, or keeps it open, with the card of this plan kind in
    // view.
    void showPanel(const QString& card);
    bool panelShown() const;
    QQuickWindow* panelWindow() const;
    // Opens the window of "messages", "photos", "settings" or "callAudio",
    // or brings the one already open forward; false for any other id.
    bool open(const QString& id);
    // The window of a scene id once it was opened.
    QQuickWindow* window(const QString& id) const;

    QSystemTrayIcon* statusItem() const { return tray_; }

  private:
    std::unique_ptr<QQuickWindow> makeWindow(const QString& id);
    void makePanel();
    // Where the host shows the tray icon, when it says.
    std::optional<QRect> iconPlace() const;

    std::shared_ptr<AppModel> model_;
    PanelCards cards_;
    QSystemTrayIcon* tray_ = nullptr;
    QQmlEngine& engine_;
    // What the windows bind to, made with the first window; declared before
    // the windows, so the windows go first.
    std::unique_ptr<ModelAdapter> adapter_;
    std::unique_ptr<MenuPanelWindow> panel_;
    std::map<QString, std::unique_ptr<QQuickWindow>> windows_;
};

}  // namespace pontil
