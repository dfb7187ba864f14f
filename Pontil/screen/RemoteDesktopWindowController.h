#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/screen/RemoteDesktop.h"

namespace pontil {

// What the application core calls to show the remote-desktop window. The
// program's window is QuickRemoteDesktopWindowController (qml/), which makes
// it on the first show; this base shows nothing, for a model without views
// (headless, tests). Main thread only.
class RemoteDesktopWindowController {
  public:
    explicit RemoteDesktopWindowController(std::shared_ptr<RemoteDesktop> desktop)
        : desktop(std::move(desktop)) {}
    virtual ~RemoteDesktopWindowController() = default;
    const std::shared_ptr<RemoteDesktop> desktop;
    // The user asked to see the computer (View screen): creates the window
    // once and brings it forward with the keyboard.
    virtual void show() {}
    // The computer began sharing by itself: the window shows without taking
    // the keyboard, and the hand reaches the computer only once the user has
    // turned to the window. A window already showing is left as it is.
    virtual void showUnasked() {}
    // Fits the window's aspect ratio to the picture; ignores empty sizes.
    virtual void fit(PixelSize /*picture*/) {}
};

}  // namespace pontil
