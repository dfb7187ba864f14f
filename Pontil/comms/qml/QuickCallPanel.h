#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <functional>
#include <map>
#include <memory>

#include "Pontil/comms/CallPanelController.h"

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace pontil {

class AppModel;

// The call panels on the desktop: frameless Qt Quick windows of 380 x 112,
// transparent around a rounded card where the desktop composites, holding the call card, which come
// up in front without taking the focus, take it once the user turns to them (a click, Alt+Tab) so
// Tab walks the buttons, move when their background is dragged, hide when the user closes them
// until the call's next news shows them again, and fade in and out. On Wayland the desktop places
// them and may keep them below others: it offers no placement or keep-above to a program. Main
// thread only.
class QuickCallPanel : public QObject, public CallPanelController::Host {
    Q_OBJECT
  public:
    // `engine`: the program's QML engine, which outlives the panels.
    // `model` gives null once the model has gone; `decorate` gives the
    // window manager its hints (above, on every desktop), before and after
    // each show. `composited` says whether transparent pixels show what
    // lies beneath (asked at each panel's opening); without it they would
    // show black, so the panel is opaque with square corners.
    QuickCallPanel(QQmlEngine& engine, std::function<std::shared_ptr<AppModel>()> model,
                   std::function<void(QWindow&)> decorate,
                   std::function<bool()> composited = nullptr);
    ~QuickCallPanel() override;

    std::optional<CallPanelController::Rect> workArea() const override;
    int open(CallPanelController::Point at) override;
    void front(int panel) override;
    void fadeOut(int panel) override;
    void close(int panel) override;

    // The window of a panel on the screen; null once it was closed.
    QQuickWindow* window(int panel) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Panel;
    void fade(Panel& panel, double to);

    std::function<std::shared_ptr<AppModel>()> model_;
    std::function<void(QWindow&)> decorate_;
    std::function<bool()> composited_;
    QQmlEngine& engine_;
    std::map<int, std::unique_ptr<Panel>> panels_;
    int made_ = 0;
};

}  // namespace pontil
