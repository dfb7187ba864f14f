#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <functional>
#include <memory>
#include <optional>

#include "Pontil/core/RequestWindowController.h"

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace pontil {

class AppModel;

// The request window on the desktop: a frameless tool window above the
// others, centred, showing the request's prompt. It appears in front without
// taking the keyboard, so a key meant for another program cannot answer it;
// the user's click gives it focus. Its close button, and the desktop closing
// it, are the user's dismissal; close() is not. Made on the first show and
// kept. Main thread only.
class QuickRequestWindow : public QObject, public RequestWindowController::Host {
    Q_OBJECT
  public:
    // `model` gives the application model, or null once it has gone;
    // `decorate` gives the desktop's window manager its hints for the window
    // (above, on every desktop, off the taskbar), before and after each show.
    QuickRequestWindow(std::function<std::shared_ptr<AppModel>()> model,
                       std::function<void(QWindow&)> decorate);
    ~QuickRequestWindow() override;

    bool show(const Request& request) override;
    void close() override;
    bool visible() const override;
    void setClosedByUser(std::function<void()> closed) override { closedByUser_ = closed; }

    QQuickWindow* window() const { return window_.get(); }

  private Q_SLOTS:
    void userClosed();
    void accept() { answer(true); }
    void decline() { answer(false); }

  private:
    void makeWindow();
    bool fill(AppModel& model, const Request& request);
    void answer(bool accepted);

    std::function<std::shared_ptr<AppModel>()> model_;
    std::function<void(QWindow&)> decorate_;
    std::function<void()> closedByUser_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    QPointer<QQuickItem> content_;
    std::optional<Request> request_;
};

}  // namespace pontil
