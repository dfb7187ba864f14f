#pragma once

#include <QObject>
#include <QQmlEngine>
#include <memory>
#include <optional>
#include <string>

#include "Pontil/screen/RemoteDesktopWindowController.h"
#include "Pontil/screen/qml/ScreenWindowGuard.h"
#include "PontilKit/base/Defaults.h"

class QQuickItem;
class QQuickWindow;

namespace pontil {

class RemoteDesktopBridge;

// Another computer's screen on the desktop: "<name>'s screen", 1100 x 700
// at first, then where the user left it (kept under "RemoteDesktop"). It
// takes every key while focused; losing the focus lets go of what is held.
// Closing it ends the session and drops the window; the next show builds a
// new one. Fitting keeps its width and top edge and gives it the picture's
// shape. Shown for the user's View screen it takes the keyboard; shown for
// a computer that began sharing by itself it does not, and holds the hand
// back from the computer until the user clicks it once it has been seen;
// no window takes a press in its first moment on screen or after a change
// of shape. Main thread only.
class QuickRemoteDesktopWindowController : public QObject, public RemoteDesktopWindowController {
    Q_OBJECT

  public:
    // `engine`: the program's QML engine, which outlives the controller.
    QuickRemoteDesktopWindowController(QQmlEngine& engine, std::shared_ptr<RemoteDesktop> desktop,
                                       std::shared_ptr<Defaults> defaults);
    ~QuickRemoteDesktopWindowController() override;

    void show() override;
    void showUnasked() override;
    void fit(PixelSize picture) override;

    QQuickWindow* window() const { return window_.get(); }
    RemoteDesktopBridge* bridge() const { return bridge_; }

  private:
    bool make();
    void appear();
    // The user turned to the window: the session's device gets the hand.
    void giveHand();

  protected:
    // A click on the held window once it has been seen is the user turning
    // to it; a click sooner is nobody's.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void keepPlace();
    void closed();

    const std::shared_ptr<Defaults> defaults_;
    QQmlEngine& engine_;
    std::unique_ptr<QQuickWindow> window_;
    RemoteDesktopBridge* bridge_ = nullptr;
    QQuickItem* content_ = nullptr;
    // The device the user gave the hand to; a session that moves to another
    // device holds it back again.
    std::optional<std::string> handFor_;
    // Counts the guard time from the window's appearing or last change of
    // shape: a press sooner was aimed at what was there before.
    ScreenWindowGuard guard_;
};

}  // namespace pontil
