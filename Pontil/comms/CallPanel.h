#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pontil {

// The floating call window's owner; no window until the first call. This
// base does nothing (headless use and the model's tests); the program puts
// CallPanelController in its place. Main thread only.
class CallPanel {
  public:
    virtual ~CallPanel() = default;
    // Brings the panel up, or to the front.
    virtual void show() {}
    // Fades the panel out.
    virtual void hide() {}
};

}  // namespace pontil
