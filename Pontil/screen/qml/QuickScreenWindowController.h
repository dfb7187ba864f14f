#pragma once

#include <QObject>
#include <QQmlEngine>
#include <memory>
#include <optional>
#include <string>

#include "Pontil/platform/Pasteboard.h"
#include "Pontil/screen/ScreenWindowController.h"
#include "Pontil/screen/qml/ScreenWindowGuard.h"
#include "PontilKit/base/Defaults.h"

class QQuickItem;
class QQuickWindow;

namespace pontil {

class MirrorBridge;

// The phone-screen window on the desktop: "Phone screen", 400 x 820 at
// first, then where the user left it (kept under "PhoneScreen"). Closing
// it ends the mirror session and drops the window; the next show builds a
// new one. Fitting keeps its height and gives it the video's shape. The
// window, frame included, stays within its screen's free area. Shown for
// the user's Mirror it takes the keyboard; shown for a phone that began
// sharing by itself it does not, and holds the hand back from the phone
// until the user clicks it once it has been seen; no window takes a press
// in its first moment on screen or after a change of shape. Main thread
// only.
class QuickScreenWindowController : public QObject, public ScreenWindowController {
    Q_OBJECT

  public:
    // `engine`: the program's QML engine, which outlives the controller.
    QuickScreenWindowController(QQmlEngine& engine, std::shared_ptr<ScreenMirror> mirror,
                                std::shared_ptr<MainQueue> main, std::shared_ptr<Defaults> defaults,
                                std::shared_ptr<Pasteboard> pasteboard);
    ~QuickScreenWindowController() override;

    void show() override;
    void showUnasked() override;
    void fit(PixelSize video) override;

    QQuickWindow* window() const { return window_.get(); }
    MirrorBridge* bridge() const { return bridge_; }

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
    void keepWithinScreen();
    void closed();

    const std::shared_ptr<MainQueue> main_;
    const std::shared_ptr<Defaults> defaults_;
    const std::shared_ptr<Pasteboard> pasteboard_;
    QQmlEngine& engine_;
    std::unique_ptr<QQuickWindow> window_;
    MirrorBridge* bridge_ = nullptr;
    QQuickItem* content_ = nullptr;
    // The device the user gave the hand to; a session that moves to another
    // device holds it back again.
    std::optional<std::string> handFor_;
    // The video's size from the last fit; empty before one.
    PixelSize shape_;
    // Counts the guard time from the window's appearing or last change of
    // shape: a press sooner was aimed at what was there before.
    ScreenWindowGuard guard_;
};

}  // namespace pontil
