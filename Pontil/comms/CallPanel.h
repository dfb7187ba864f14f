#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pontil {

// The floating call window's owner; no window until the first call.
// Stand-in until its feature lands: its operations do nothing.
class CallPanel {
  public:
};

}  // namespace pontil
