#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/screen/ScreenMirror.h"

namespace pontil {

// Owns the phone-mirroring window; no window before the first show.
// Stand-in until its feature lands: its operations do nothing.
class ScreenWindowController {
  public:
    explicit ScreenWindowController(std::shared_ptr<ScreenMirror> mirror)
        : mirror(std::move(mirror)) {}
    const std::shared_ptr<ScreenMirror> mirror;
};

}  // namespace pontil
