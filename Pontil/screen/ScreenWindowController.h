#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/screen/ScreenMirror.h"

namespace pontil {

// Owns the phone-mirroring window; no window before the first show. The
// program installs its Qt form; this one shows nothing (tests, offscreen).
// Main thread only.
class ScreenWindowController {
  public:
    explicit ScreenWindowController(std::shared_ptr<ScreenMirror> mirror)
        : mirror(std::move(mirror)) {}
    virtual ~ScreenWindowController() = default;
    const std::shared_ptr<ScreenMirror> mirror;
    // The user asked to see the phone (Mirror): creates the window once and
    // brings it forward with the keyboard.
    virtual void show() {}
    // The phone began sharing by itself: the window shows without taking
    // the keyboard, and the hand reaches the phone only once the user has
    // turned to the window. A window already showing is left as it is.
    virtual void showUnasked() {}
    // Keeps the window's height and fits its width to the video's aspect
    // ratio; nothing before the window exists. Only given sizes with both
    // sides above 0.
    virtual void fit(PixelSize /*video*/) {}
};

}  // namespace pontil
