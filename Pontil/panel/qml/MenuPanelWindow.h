#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

#include "Pontil/panel/qml/MenuPanelView.h"

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace pontil {

// The window the menu panel hangs in: frameless, 360 wide, exactly as tall
// as the panel (the panel's WindowFitter keeps its top edge), opened under
// the tray icon or at the pointer and kept inside the work area. It closes
// when it loses the focus or on Escape, and never scrolls.
// Main thread only.
class MenuPanelWindow : public QObject {
    Q_OBJECT
  public:
    // `decorate` runs on every show (the desktop drops taskbar hints on a
    // hide).
    MenuPanelWindow(std::shared_ptr<AppModel> model, MenuPanelView::Actions actions,
                    std::function<void(QWindow&)> decorate = nullptr, QObject* parent = nullptr);
    ~MenuPanelWindow() override;

    // `icon`: where the host shows the tray icon, when it says.
    void toggle(const std::optional<QRect>& icon);
    void show(const std::optional<QRect>& icon);
    bool isShown() const;
    QQuickWindow* window() const { return window_.get(); }

  public Q_SLOTS:
    void hide();

  private:
    bool make();

    std::shared_ptr<AppModel> model_;
    MenuPanelView::Actions actions_;
    std::function<void(QWindow&)> decorate_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    QPointer<MenuPanelView> view_;
    QQuickItem* content_ = nullptr;
    // A click on the tray icon first takes the focus from the panel (which
    // hides it) and then toggles: that toggle must not open it again.
    QElapsedTimer hiddenByFocus_;
};

}  // namespace pontil
