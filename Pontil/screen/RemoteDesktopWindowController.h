#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/screen/RemoteDesktop.h"

namespace pontil {

// Owns the remote-desktop window; no window before the first show.
// Stand-in until its feature lands: its operations do nothing.
class RemoteDesktopWindowController {
  public:
    explicit RemoteDesktopWindowController(std::shared_ptr<RemoteDesktop> desktop)
        : desktop(std::move(desktop)) {}
    virtual ~RemoteDesktopWindowController() = default;
    const std::shared_ptr<RemoteDesktop> desktop;
    // Creates the window once and brings it forward.
    virtual void show() {}
    // Fits the window's aspect ratio to the picture; ignores empty sizes.
    virtual void fit(PixelSize /*picture*/) {}
};

}  // namespace pontil
