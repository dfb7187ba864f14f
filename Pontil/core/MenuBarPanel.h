#pragma once

#include <functional>

namespace pontil {

// Opens or closes the panel from code: the hot key, the tray icon and
// "pontil://open" all come here. The panel window's owner gives the toggle;
// until it does, toggling does nothing. Main thread only.
class MenuBarPanel {
  public:
    void setOwner(std::function<void()> toggle) { toggle_ = std::move(toggle); }
    void toggle() const {
        if (toggle_) toggle_();
    }

  private:
    std::function<void()> toggle_;
};

}  // namespace pontil
