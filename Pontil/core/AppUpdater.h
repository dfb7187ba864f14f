#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pontil {

// Software updates: none on this system, so the updater stays absent.
// Stand-in until its feature lands: its operations do nothing.
class AppUpdater {
  public:
};

}  // namespace pontil
