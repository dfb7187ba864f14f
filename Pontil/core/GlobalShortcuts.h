#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pontil {

// The global hot keys, registered while enabled.
// Stand-in until its feature lands: its operations do nothing.
class GlobalShortcuts {
  public:
    virtual ~GlobalShortcuts() = default;
    virtual void setEnabled(bool enabled) { this->enabled = enabled; }
    bool enabled = false;
};

}  // namespace pontil
