#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/screen/ScreenPhase.h"
#include "PontilKit/Published.h"

namespace pontil {

// Viewing another computer's screen.
// Stand-in until its feature lands: its operations do nothing.
class RemoteDesktop {
  public:
    std::optional<std::string> deviceId;
    Published<ScreenPhase> phase{ScreenPhase::idle};
};

}  // namespace pontil
