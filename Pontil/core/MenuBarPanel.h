#pragma once

#include <functional>
#include <string>

namespace pontil {

// Opens or closes the panel from code: the hot key, the tray icon and
// "pontil://open" all come here, and a flow that left the panel (a file
// chooser) brings it back on its card. The panel window's owner gives the
// toggle and the show; until it does, they do nothing. Main thread only.
class MenuBarPanel {
  public:
    // `showCard` opens the panel, or keeps it open, with the card of the
    // plan's kind ("playOnTv") in view.
    void setOwner(std::function<void()> toggle,
                  std::function<void(const std::string&)> showCard = nullptr) {
        toggle_ = std::move(toggle);
        showCard_ = std::move(showCard);
    }
    void toggle() const {
        if (toggle_) toggle_();
    }
    void showCard(const std::string& kind) const {
        if (showCard_) showCard_(kind);
    }

  private:
    std::function<void()> toggle_;
    std::function<void(const std::string&)> showCard_;
};

}  // namespace pontil
