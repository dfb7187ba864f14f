#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "Pontil/panel/qml/MenuPanelView.h"

class QEvent;
class QQuickItem;
class QQuickWindow;
class QWindow;

namespace pontil {

// The window the menu panel hangs in: frameless, 360 wide, exactly as tall
// as the panel (the panel's WindowFitter keeps its top edge) but never
// taller than the screen's work area, where the panel's middle scrolls
// instead; opened under the tray icon or at the pointer and kept inside the
// work area. It closes when the focus goes to another program or to another
// window of its own, or on Escape; its own menus and popups keep it open,
// and so does a drag from another program on its way to the drop zone, and
// so does the focus a click made in another of its windows before the panel
// opened brings late. Main thread only.
class MenuPanelWindow : public QObject {
    Q_OBJECT
  public:
    // `engine`: the program's QML engine, which outlives the panel.
    // `decorate` runs on every show (the desktop drops taskbar hints on a
    // hide).
    MenuPanelWindow(QQmlEngine& engine, std::shared_ptr<AppModel> model,
                    MenuPanelView::Actions actions,
                    std::function<void(QWindow&)> decorate = nullptr, QObject* parent = nullptr);
    ~MenuPanelWindow() override;

    // `icon`: where the host shows the tray icon, when it says.
    void toggle(const std::optional<QRect>& icon);
    void show(const std::optional<QRect>& icon);
    bool isShown() const;
    // Scrolls the panel's middle until the card of this plan kind shows,
    // once the panel has laid out what just changed.
    void reveal(const QString& kind);
    QQuickWindow* window() const { return window_.get(); }
    // Whether a pointer button is down anywhere on the screen, where the
    // desktop can say: a press in another program may be a drag that is
    // coming to the drop zone, so the panel waits for its release.
    void setPointerHeld(std::function<bool()> held) { pointerHeld_ = std::move(held); }
    // The display server's clock (the time its input events carry), where
    // the desktop can say: a click the program reads after opening the
    // panel, but made before, is no user leaving it.
    void setServerClock(std::function<std::optional<quint64>()> now) {
        serverClock_ = std::move(now);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  public Q_SLOTS:
    void hide();

  private:
    bool make();
    // The focus moved; hides, waits or stays as it went.
    void focusMoved();
    void settleFocus();
    bool ownsFocus() const;
    // The focus went to `focus` because of a click made before the panel
    // opened.
    bool focusIsLate(QWindow* focus) const;
    void hideForFocus();

    std::shared_ptr<AppModel> model_;
    MenuPanelView::Actions actions_;
    std::function<void(QWindow&)> decorate_;
    QQmlEngine& engine_;
    std::unique_ptr<QQuickWindow> window_;
    QPointer<MenuPanelView> view_;
    QQuickItem* content_ = nullptr;
    // A click on the tray icon first takes the focus from the panel (which
    // hides it) and then toggles: that toggle must not open it again.
    QElapsedTimer hiddenByFocus_;
    std::function<bool()> pointerHeld_;
    std::function<std::optional<quint64>()> serverClock_;
    // The server's time at the last opening, when it can say.
    std::optional<quint64> openedAt_;
    // The last press in another window of the program that was made before
    // the panel opened but read after: the focus it brings is stale.
    QPointer<QWindow> latePressWindow_;
    QElapsedTimer latePressRead_;
    // Runs out a short grace after the focus left for another program.
    QTimer focusGrace_;
    bool dragInside_ = false;
    bool dropped_ = false;
};

}  // namespace pontil
