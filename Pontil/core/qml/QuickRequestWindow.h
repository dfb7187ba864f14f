#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/core/RequestWindowController.h"
#include "Pontil/share/PontDropPromptLook.h"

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
    // What the pairing prompt shows: the title and hint by who asked, the
    // code while there is one, and whether this computer waits.
    struct Pairing {
        std::string title;
        std::string hint;
        std::optional<std::string> code;
        bool waits = false;
    };
    // What the window shows of a request: the pairing prompt or the
    // PontDrop prompt.
    struct Prompt {
        std::string deviceType;
        std::string name;
        std::optional<Pairing> pairing = std::nullopt;
        std::optional<PontDropPromptLook> pontDrop = std::nullopt;
        // This computer's form ("laptop" or "desktop"), which its picture
        // in the pairing prompt follows.
        std::string computerType = "laptop";
    };
    // Where the requests come from and their answers go.
    struct Source {
        // False once the model has gone: nothing shows then.
        std::function<bool()> alive;
        // None when the request's device or ask has gone.
        std::function<std::optional<Prompt>(const Request&)> prompt;
        std::function<void(const Request&, bool accepted)> answer;
    };
    // The application model's requests; `model` gives null once it has gone.
    static Source modelSource(std::function<std::shared_ptr<AppModel>()> model);

    // `engine`: the program's QML engine, which outlives the window.
    // `decorate` gives the desktop's window manager its hints for the window
    // (above, on every desktop, off the taskbar), before and after each show.
    // `seen` changes them once the prompt shown can be answered (its guard
    // opened): listed where the desktop's window switching (Alt+Tab)
    // reaches it, so the keyboard alone can turn to it.
    QuickRequestWindow(QQmlEngine& engine, Source source, std::function<void(QWindow&)> decorate,
                       std::function<void(QWindow&)> seen = {});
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
    bool fill(const Request& request);
    void answer(bool accepted);

    Source source_;
    std::function<void(QWindow&)> decorate_;
    std::function<void(QWindow&)> seen_;
    std::function<void()> closedByUser_;
    QQmlEngine& engine_;
    std::unique_ptr<QQuickWindow> window_;
    QPointer<QQuickItem> content_;
    // Earlier content waiting for its deferred deletion.
    std::vector<QPointer<QQuickItem>> retired_;
    std::optional<Request> request_;
};

}  // namespace pontil
